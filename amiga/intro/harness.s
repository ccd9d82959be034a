| A Linux program around the player's work, for tests under an emulated 68000. Standard input is
| what to run (32 bits: 0 the frames, 1 the replay), a count (32 bits), then the data:
| - frames: the data file. Standard output gets the header check's answer, and when it passed,
|   the data's address and, after each frame, the words of every slot: fine scroll, scroll
|   pointer high and low, each plane pointer high and low, each colour.
| - replay: a module. Standard output gets the replay's answer and the module's address, then
|   for each tick the DMA control words written (the channels stopped, then 0x8000 + the channels
|   started; 0 for none), the filter's bit (bit 1, set: off), the tempo, each channel's start
|   (long), length, period and volume, and each channel's start and length once the starts are
|   done.
| The data is run from a copy between two unmapped pages: touching a byte outside it ends the
| program on a segmentation fault.

        .equ    SYS_EXIT, 1
        .equ    SYS_READ, 3
        .equ    SYS_WRITE, 4
        .equ    SYS_MUNMAP, 91
        .equ    SYS_MMAP2, 192
        .equ    PAGE, 8192
        .equ    BUF_MAX, 0x200000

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

        .bss
        .balign 4
vars:   .space  V_BYTES
replay: .space  R_BYTES
custom: .space  0x200
filter: .space  2
buf:    .space  BUF_MAX
out:    .space  0x10000
