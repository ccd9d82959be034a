| A Linux program around the player's work, for tests under an emulated 68000. Standard input is
| what to run (32 bits: 0 the frames, 1 the replay, 2 the timed frames), a count (32 bits), then
| the data:
| - frames: the data file. Standard output gets the header check's answer, and when it passed,
|   the data's address and, after each frame, the words of every slot: fine scroll, scroll
|   pointer high and low, each plane pointer high and low, each colour.
| - replay: a module. Standard output gets the replay's answer, the module's address and that of
|   the zero word a sound without data loops, then for each tick the DMA control words written
|   (the channels stopped, then 0x8000 + the channels started; 0 for none), the filter's bit
|   (bit 1, set: off), the tempo, each channel's start (long), length, period and volume, and
|   each channel's start and length once the starts are done.
| - timed frames: eight longs, then the data file with its module: the program's frame loop and
|   its two timer interrupts run against a model of the beam and of the CIA-B timers, on a clock
|   of CPU cycles (the E clock ticks every tenth): the lines of a frame, the cycles of a line,
|   the tick constant (TICK_PAL or TICK_NTSC), the line the frames wait for, the cycle of the
|   frame the clock starts on, and the cycles spent by an interrupt of timer A, one of timer B
|   and one frame's work. Each read of the beam costs POLL cycles and its two words are read
|   four cycles apart, as the 68000 reads a long word. Standard output gets the header check's
|   answer and the replay's, then for each frame the number of the beam's frame (32 bits) and
|   its line (16 bits) when the frame's work starts, and at the end the interrupts of timer A
|   and of timer B taken (32 bits each).
| The data is run from a copy between two unmapped pages: touching a byte outside it ends the
| program on a segmentation fault.

        .equ    SYS_EXIT, 1
        .equ    SYS_READ, 3
        .equ    SYS_WRITE, 4
        .equ    SYS_MUNMAP, 91
        .equ    SYS_MMAP2, 192
        .equ    PAGE, 8192
        .equ    BUF_MAX, 0x200000
        .equ    POLL, 60
        .equ    CUSTOM, custom

| The model's beam read: d0 = VPOSR and VHPOSR, the time spent and the interrupts due taken.
        .macro  BEAM
        bsr     model_beam
        .endm

        .text
        .globl  _start
_start:
        lea     buf,a3
        moveq   #0,d6
1:      moveq   #SYS_READ,d0
        moveq   #0,d1
        move.l  a3,d2
        add.l   d6,d2
        move.l  #BUF_MAX,d3
        sub.l   d6,d3
        trap    #0
        tst.l   d0
        ble.s   2f
        add.l   d0,d6
        bra.s   1b
2:      move.l  4(a3),d5
        lea     8(a3),a0
        move.l  d6,d0
        subq.l  #8,d0
        bsr     guard
        lea     out,a1
        cmp.l   #2,(a3)
        beq     timed
        tst.l   (a3)
        bne     ticks
        bsr     intro_check
        move.l  d0,(a1)+
        tst.l   d0
        bne     finish
        move.l  a0,(a1)+
        bsr     flush
        bsr     intro_relocate
        lea     vars,a4
        bsr     intro_start
        bra.s   4f
3:      bsr     intro_frame
        lea     out,a1
        move.l  H_FINESLOT(a0),d1
        move.w  (a0,d1.l),(a1)+
        move.l  H_SCROLLSLOT(a0),d1
        move.w  (a0,d1.l),(a1)+
        move.w  4(a0,d1.l),(a1)+
        move.l  H_PLANETAB(a0),d1
        lea     (a0,d1.l),a2
        move.l  H_PLANES(a0),d2
        bra.s   6f
5:      move.l  (a2)+,d1
        move.w  (a0,d1.l),(a1)+
        move.w  4(a0,d1.l),(a1)+
6:      dbf     d2,5b
        move.l  H_SLOTTAB(a0),d1
        lea     (a0,d1.l),a2
        move.l  H_NSLOTS(a0),d2
        bra.s   8f
7:      move.l  (a2)+,d1
        move.w  (a0,d1.l),(a1)+
8:      dbf     d2,7b
        bsr.s   flush
4:      subq.l  #1,d5
        bcc.s   3b
finish: bsr.s   flush
        moveq   #SYS_EXIT,d0
        moveq   #0,d1
        trap    #0

| flush: writes out .. a1 to standard output.
flush:  movem.l d0-d3/a0,-(sp)
        moveq   #SYS_WRITE,d0
        moveq   #1,d1
        move.l  #out,d2
        move.l  a1,d3
        sub.l   d2,d3
        beq.s   1f
        trap    #0
1:      movem.l (sp)+,d0-d3/a0
        lea     out,a1
        rts

| ticks: d5 ticks of the module a0 (d0 bytes), the chips' registers in memory.
ticks:  lea     replay,a4
        move.l  #filter,R_LEDPORT(a4)
        bsr     replay_init
        move.l  d0,(a1)+
        move.l  a0,(a1)+
        move.l  R_SILENT(a4),(a1)+
        tst.l   d0
        bne     finish
        bsr     flush
        lea     custom,a5
        bra.s   4f
1:      clr.w   AUD_DMACON(a5)
        bsr     replay_tick
        move.w  AUD_DMACON(a5),(a1)+
        clr.w   AUD_DMACON(a5)
        bsr     replay_dma_on
        move.w  AUD_DMACON(a5),(a1)+
        moveq   #2,d0
        and.b   filter,d0
        move.w  d0,(a1)+
        move.w  R_TEMPO(a4),(a1)+
        lea     AUD_LC(a5),a2
        moveq   #3,d2
2:      move.l  (a2),(a1)+
        move.l  4(a2),(a1)+
        move.w  8(a2),(a1)+
        lea     16(a2),a2
        dbf     d2,2b
        bsr     replay_loops
        lea     AUD_LC(a5),a2
        moveq   #3,d2
3:      move.l  (a2),(a1)+
        move.w  4(a2),(a1)+
        lea     16(a2),a2
        dbf     d2,3b
        bsr     flush
4:      subq.l  #1,d5
        bcc.s   1b
        bra     finish

| timed: d5 frames of the data after the model's eight parameters (a0, d0 bytes).
timed:  lea     model,a2
        move.l  (a0)+,M_LINES(a2)
        move.l  (a0)+,M_LINECYC(a2)
        lea     vars,a4
        move.l  (a0)+,P_CLOCK(a4)
        move.w  2(a0),P_LINE(a4)
        addq.l  #4,a0
        move.l  (a0)+,d1
        move.l  d1,M_T(a2)
        move.l  d1,M_CYC(a2)
        clr.l   M_FRAME(a2)
        move.l  (a0)+,M_COSTA(a2)
        move.l  (a0)+,M_COSTB(a2)
        move.l  (a0)+,M_COSTF(a2)
        move.w  M_LINES+2(a2),d1
        mulu    M_LINECYC+2(a2),d1
        move.l  d1,M_FRAMECYC(a2)
        clr.l   M_NA(a2)
        clr.l   M_NB(a2)
        clr.w   M_BON(a2)
        clr.w   M_AON(a2)
        sub.l   #32,d0
        move.l  d0,d7
        bsr     intro_check
        move.l  d0,(a1)+
        bne     finish
        move.l  a0,P_BUFFER(a4)
        move.l  d7,P_SIZE(a4)
        bsr     intro_relocate
        bsr     intro_start
        moveq   #-1,d0                  | the module: replay_init's answer, -1 without one
        move.l  H_MODULE(a0),d1
        beq.s   1f
        lea     P_REPLAY(a4),a2
        move.l  #filter,R_LEDPORT(a2)
        exg     a2,a4
        move.l  d7,d0
        sub.l   d1,d0
        add.l   d1,a0
        bsr     replay_init
        exg     a2,a4
        move.l  P_BUFFER(a4),a0
        tst.l   d0
        bne.s   1f
        clr.w   P_DMASTEP(a4)
        move.w  #125,d0
        bsr     tick_timer
        lea     model,a2
        move.l  M_ALATCH(a2),d1
        bsr     e_cycles
        add.l   M_T(a2),d1
        move.l  d1,M_ADUE(a2)
        move.w  #1,M_AON(a2)
        moveq   #0,d0
1:      move.l  d0,(a1)+
        bsr     flush
        bra.s   4f
3:      bsr     frame_wait
        lea     model,a2
        move.l  M_FRAME(a2),(a1)+
        move.l  M_CYC(a2),d0
        divu    M_LINECYC+2(a2),d0
        move.w  d0,(a1)+
        move.l  P_BUFFER(a4),a0
        bsr     intro_frame
        move.l  M_COSTF(a2),d0
        bsr     model_advance
        bsr     model_irqs
        cmp.l   #out+0xF000,a1
        bcs.s   4f
        bsr     flush
4:      subq.l  #1,d5
        bcc.s   3b
        lea     model,a2
        move.l  M_NA(a2),(a1)+
        move.l  M_NB(a2),(a1)+
        bra     finish

| e_cycles: d1 E-clock ticks -> d1 CPU cycles (ten each).
e_cycles:
        add.l   d1,d1
        move.l  d1,-(sp)
        lsl.l   #2,d1
        add.l   (sp)+,d1
        rts

| model_advance: d0 cycles more on the model's clock, the beam moved on.
model_advance:
        movem.l d1/a2,-(sp)
        lea     model,a2
        add.l   d0,M_T(a2)
        move.l  M_CYC(a2),d1
        add.l   d0,d1
1:      cmp.l   M_FRAMECYC(a2),d1
        bcs.s   2f
        sub.l   M_FRAMECYC(a2),d1
        addq.l  #1,M_FRAME(a2)
        bra.s   1b
2:      move.l  d1,M_CYC(a2)
        movem.l (sp)+,d1/a2
        rts

| model_irqs: the timer interrupts due by now, the earliest first; each takes its cycles, then
| its routine runs (so that what it writes to the timer counts from its end). At once when none
| is due.
model_irqs:
        move.l  d4,-(sp)
        tst.w   model+M_AON
        beq.s   1f
        move.l  model+M_ADUE,d4
        sub.l   model+M_T,d4
        ble.s   2f
1:      tst.w   model+M_BON
        beq.s   3f
        move.l  model+M_BDUE,d4
        sub.l   model+M_T,d4
        ble.s   2f
3:      move.l  (sp)+,d4
        rts
2:      move.l  (sp)+,d4
        movem.l d0-d7/a0-a6,-(sp)
        lea     model,a2
1:      moveq   #0,d2                   | d2: 1 timer A, 2 timer B, 0 none due
        move.l  M_T(a2),d3
        tst.w   M_AON(a2)
        beq.s   2f
        move.l  M_ADUE(a2),d4
        sub.l   d3,d4
        bgt.s   2f
        moveq   #1,d2
2:      tst.w   M_BON(a2)
        beq.s   3f
        move.l  M_BDUE(a2),d4
        sub.l   d3,d4
        bgt.s   3f
        tst.w   d2
        beq.s   5f
        move.l  M_BDUE(a2),d4           | both due: the earlier
        sub.l   M_ADUE(a2),d4
        bpl.s   3f
5:      moveq   #2,d2
3:      tst.w   d2
        beq.s   9f
        lea     vars,a1
        cmp.w   #1,d2
        bne.s   6f
        move.l  M_ALATCH(a2),d1         | timer A reloads at once: its next round
        bsr     e_cycles
        add.l   d1,M_ADUE(a2)
        addq.l  #1,M_NA(a2)
        move.l  M_COSTA(a2),d0
        bsr     model_advance
        bsr     music_tick
        bra.s   7f
6:      clr.w   M_BON(a2)
        addq.l  #1,M_NB(a2)
        move.l  M_COSTB(a2),d0
        bsr     model_advance
        bsr     music_dma
7:      lea     model,a2
        bra.s   1b
9:      movem.l (sp)+,d0-d7/a0-a6
        rts

| model_beam: one read of the beam -> d0 = VPOSR (bit 15: a long frame, bit 0: V8) and VHPOSR
| (V7..V0, H8..H1), the words four cycles apart.
model_beam:
        movem.l d1-d2/a2,-(sp)
        moveq   #POLL-4,d0
        bsr     model_advance
        bsr     model_irqs
        lea     model,a2
        move.l  M_CYC(a2),d0
        divu    M_LINECYC+2(a2),d0
        move.w  d0,d2                   | the line for VPOSR
        moveq   #4,d0
        bsr     model_advance
        move.l  M_CYC(a2),d0
        divu    M_LINECYC+2(a2),d0
        move.l  d0,d1
        swap    d1
        lsr.w   #1,d1                   | colour clocks
        lsl.w   #8,d0
        move.b  d1,d0
        lsr.w   #8,d2
        or.w    #0x8000,d2
        swap    d2
        move.w  d0,d2
        move.l  d2,d0
        movem.l (sp)+,d1-d2/a2
        rts

| tick_timer: a4 the variables, d0 the tempo -> timer A's count for one tick of it, from its
| next round.
tick_timer:
        move.w  d0,P_TEMPO(a4)
        move.l  P_CLOCK(a4),d1
        divu    d0,d1
        and.l   #0xFFFF,d1
        move.l  d1,model+M_ALATCH
        rts

| dma_timer: timer B once more, counted from now.
dma_timer:
        move.l  d1,-(sp)
        move.l  #DMA_WAIT,d1
        bsr     e_cycles
        add.l   model+M_T,d1
        move.l  d1,model+M_BDUE
        move.w  #1,model+M_BON
        move.l  (sp)+,d1
        rts

| guard: a0 the data, d0 its size -> a0 a copy of it that ends where an unmapped page begins, with
| one more before it, so that the player's reads and writes outside the data fault at once.
guard:  movem.l d0-d7/a1-a2,-(sp)
        move.l  a0,a1
        move.l  d0,d7
        move.l  d0,d6
        addq.l  #1,d6
        and.l   #-2,d6                  | the data in whole words
        move.l  d6,d2
        add.l   #3*PAGE-1,d2
        and.l   #-PAGE,d2
        move.l  d2,a2                   | the mapping's length: the data's pages and two holes
        moveq   #0,d1
        moveq   #3,d3                   | read and write
        moveq   #0x22,d4                | private, anonymous
        moveq   #-1,d5
        sub.l   a0,a0
        move.l  #SYS_MMAP2,d0
        trap    #0
        cmp.l   #-4096,d0
        bls.s   1f                      | an error is a small negative number
        moveq   #SYS_EXIT,d0
        moveq   #2,d1
        trap    #0
1:      move.l  d0,a0
        move.l  a0,d1
        move.l  #PAGE,d2
        moveq   #SYS_MUNMAP,d0
        trap    #0
        move.l  a0,d1
        add.l   a2,d1
        sub.l   #PAGE,d1
        move.l  #PAGE,d2
        moveq   #SYS_MUNMAP,d0
        trap    #0
        add.l   a2,a0
        sub.l   #PAGE,a0
        sub.l   d6,a0
        move.l  a0,a2
        bra.s   3f
2:      move.b  (a1)+,(a2)+
3:      subq.l  #1,d7
        bcc.s   2b
        movem.l (sp)+,d0-d7/a1-a2
        rts

        .include "player.s"
        .include "replay.s"
        .include "frame.s"

| The model's state.
        .equ    M_LINES, 0
        .equ    M_LINECYC, 4
        .equ    M_FRAMECYC, 8
        .equ    M_T, 12                 | cycles since the start (wrapping)
        .equ    M_FRAME, 16             | the beam's frame
        .equ    M_CYC, 20               | and the cycle in it
        .equ    M_COSTA, 24
        .equ    M_COSTB, 28
        .equ    M_COSTF, 32
        .equ    M_ALATCH, 36            | timer A's count, E-clock ticks
        .equ    M_ADUE, 40              | when timers A and B next run out
        .equ    M_BDUE, 44
        .equ    M_AON, 48
        .equ    M_BON, 50
        .equ    M_NA, 52                | the interrupts taken
        .equ    M_NB, 56
        .equ    M_BYTES, 60

        .bss
        .balign 4
model:  .space  M_BYTES
vars:   .space  P_BYTES
replay: .space  R_BYTES
custom: .space  0x200
filter: .space  2
buf:    .space  BUF_MAX
out:    .space  0x10000
