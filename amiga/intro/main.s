| ORVIntro: the AmigaOS program of the intro floppy. It loads the data file whole into Chip
| memory, hands the display to the Copper list the file carries, and every frame, while the
| beam is below the picture, scrolls the text, steps the cartoon and rolls the bars, until the
| left mouse button gives the machine back. The module, when the file has one, plays from the
| CIA-B timer interrupts on the channels taken from audio.device. Code and variables are
| position-independent (all addressing PC- or a4-relative), so the hunk needs no relocation.

        .equ    EXEC_FORBID, -132
        .equ    EXEC_PERMIT, -138
        .equ    EXEC_ALLOCMEM, -198
        .equ    EXEC_FREEMEM, -210
        .equ    EXEC_CLOSELIBRARY, -414
        .equ    EXEC_OPENLIBRARY, -552
        .equ    EXEC_FINDTASK, -294
        .equ    EXEC_ALLOCSIGNAL, -330
        .equ    EXEC_FREESIGNAL, -336
        .equ    EXEC_OPENDEVICE, -444
        .equ    EXEC_CLOSEDEVICE, -450
        .equ    EXEC_OPENRESOURCE, -498
        .equ    CIA_ADDICRVECTOR, -6
        .equ    CIA_REMICRVECTOR, -12
        .equ    DOS_OPEN, -30
        .equ    DOS_CLOSE, -36
        .equ    DOS_READ, -42
        .equ    DOS_SEEK, -66
        .equ    GFX_LOADVIEW, -222
        .equ    GFX_WAITTOF, -270
        .equ    INTUI_RETHINKDISPLAY, -390
        .equ    GB_ACTIVIEW, 34
        .equ    GB_COPINIT, 38
        .equ    GB_DISPLAYFLAGS, 206
        .equ    DISPLAY_PAL, 4
        .equ    MODE_OLDFILE, 1005
        .equ    OFFSET_BEGINNING, -1
        .equ    OFFSET_END, 1
        .equ    MEMF_CHIP_PUBLIC, 3

        .equ    CUSTOM, 0xDFF000
        .equ    VPOSR, 0x004
        .equ    COP1LC, 0x080
        .equ    COPJMP1, 0x088
        .equ    DMACON, 0x096
        .equ    CIAA_PRA, 0xBFE001
        .equ    CIAB_TALO, 0xBFD400
        .equ    CIAB_TAHI, 0xBFD500
        .equ    CIAB_TBLO, 0xBFD600
        .equ    CIAB_TBHI, 0xBFD700
        .equ    CIAB_CRA, 0xBFDE00
        .equ    CIAB_CRB, 0xBFDF00

| The beam's position, VPOSR and VHPOSR read as one long word.
        .macro  BEAM
        move.l  CUSTOM+VPOSR,d0
        .endm

        .text
        .globl  start
start:
        lea     vars(pc),a4
        bsr     file_name
        move.l  4.w,a6
        lea     dos_name(pc),a1
        moveq   #33,d0
        jsr     EXEC_OPENLIBRARY(a6)
        move.l  d0,P_DOS(a4)
        beq     quit
        lea     gfx_name(pc),a1
        moveq   #33,d0
        jsr     EXEC_OPENLIBRARY(a6)
        move.l  d0,P_GFX(a4)
        beq     cleanup
        lea     intui_name(pc),a1
        moveq   #33,d0
        jsr     EXEC_OPENLIBRARY(a6)
        move.l  d0,P_INTUI(a4)

        bsr     load_file
        tst.l   P_BUFFER(a4)
        beq     cleanup
        move.l  P_BUFFER(a4),a0
        move.l  P_SIZE(a4),d0
        bsr     intro_check
        tst.l   d0
        bne     cleanup
        bsr     intro_relocate
        bsr     intro_start
        | A 262-line NTSC frame never reaches line 300.
        move.w  #300,P_LINE(a4)
        move.l  #TICK_PAL,P_CLOCK(a4)
        move.l  P_GFX(a4),a6
        move.w  GB_DISPLAYFLAGS(a6),d0
        btst    #2,d0
        bne.s   1f
        move.w  #250,P_LINE(a4)
        move.l  #TICK_NTSC,P_CLOCK(a4)
1:      bsr     music_start
        bsr     take_display

frame:  bsr     frame_wait
        move.l  P_BUFFER(a4),a0
        bsr     intro_frame
        btst    #6,CIAA_PRA
        bne.s   frame

        bsr     give_display
        bsr     music_stop
cleanup:
        move.l  4.w,a6
        move.l  P_BUFFER(a4),d0
        beq.s   1f
        move.l  d0,a1
        move.l  P_SIZE(a4),d0
        jsr     EXEC_FREEMEM(a6)
1:      move.l  P_INTUI(a4),d0
        beq.s   2f
        move.l  d0,a1
        jsr     EXEC_CLOSELIBRARY(a6)
2:      move.l  P_GFX(a4),d0
        beq.s   3f
        move.l  d0,a1
        jsr     EXEC_CLOSELIBRARY(a6)
3:      move.l  P_DOS(a4),a1
        jsr     EXEC_CLOSELIBRARY(a6)
quit:   moveq   #0,d0
        rts

| file_name: a0/d0 the command line -> P_NAME, its first word (ended by a zero byte written over
| the blank or control character after it) or "intro.dat".
file_name:
        lea     default_name(pc),a1
        move.l  a1,P_NAME(a4)
1:      tst.l   d0
        beq.s   4f
        move.b  (a0),d1
        cmp.b   #' ',d1
        beq.s   2f
        cmp.b   #9,d1
        bne.s   3f
2:      addq.l  #1,a0
        subq.l  #1,d0
        bra.s   1b
3:      cmp.b   #' ',d1
        bls.s   4f
        cmp.b   #0x7F,d1
        beq.s   4f
        move.l  a0,P_NAME(a4)
5:      addq.l  #1,a0
        subq.l  #1,d0
        beq.s   6f
        move.b  (a0),d1
        cmp.b   #' ',d1
        bls.s   6f
        cmp.b   #0x7F,d1
        bne.s   5b
6:      clr.b   (a0)
4:      rts

| load_file: the named file whole in Chip memory (P_BUFFER, P_SIZE), or P_BUFFER = 0.
load_file:
        clr.l   P_BUFFER(a4)
        move.l  P_DOS(a4),a6
        move.l  P_NAME(a4),d1
        move.l  #MODE_OLDFILE,d2
        jsr     DOS_OPEN(a6)
        move.l  d0,P_FILE(a4)
        beq.s   3f
        move.l  d0,d1
        moveq   #0,d2
        moveq   #OFFSET_END,d3
        jsr     DOS_SEEK(a6)
        move.l  P_FILE(a4),d1
        moveq   #0,d2
        moveq   #OFFSET_BEGINNING,d3
        jsr     DOS_SEEK(a6)
        move.l  d0,P_SIZE(a4)
        ble.s   2f
        move.l  4.w,a6
        moveq   #MEMF_CHIP_PUBLIC,d1
        jsr     EXEC_ALLOCMEM(a6)
        move.l  d0,P_BUFFER(a4)
        beq.s   2f
        move.l  P_DOS(a4),a6
        move.l  P_FILE(a4),d1
        move.l  d0,d2
        move.l  P_SIZE(a4),d3
        jsr     DOS_READ(a6)
        cmp.l   P_SIZE(a4),d0
        beq.s   2f
        move.l  4.w,a6                  | a short read: no intro
        move.l  P_BUFFER(a4),a1
        move.l  P_SIZE(a4),d0
        jsr     EXEC_FREEMEM(a6)
        clr.l   P_BUFFER(a4)
2:      move.l  P_DOS(a4),a6
        move.l  P_FILE(a4),d1
        jsr     DOS_CLOSE(a6)
3:      rts

take_display:
        move.l  P_GFX(a4),a6
        move.l  GB_ACTIVIEW(a6),P_VIEW(a4)
        sub.l   a1,a1
        jsr     GFX_LOADVIEW(a6)
        jsr     GFX_WAITTOF(a6)
        jsr     GFX_WAITTOF(a6)
        move.l  4.w,a6
        jsr     EXEC_FORBID(a6)
        lea     CUSTOM,a5
        move.w  #0x0020,DMACON(a5)
        move.l  P_BUFFER(a4),a0
        move.l  a0,d0
        add.l   H_COPPER(a0),d0
        move.l  d0,COP1LC(a5)
        move.w  d0,COPJMP1(a5)
        move.w  #0x8380,DMACON(a5)
        rts

give_display:
        lea     CUSTOM,a5
        move.l  P_GFX(a4),a6
        move.l  GB_COPINIT(a6),COP1LC(a5)
        move.w  d0,COPJMP1(a5)
        move.w  #0x8020,DMACON(a5)
        move.l  4.w,a6
        jsr     EXEC_PERMIT(a6)
        move.l  P_GFX(a4),a6
        move.l  P_VIEW(a4),a1
        jsr     GFX_LOADVIEW(a6)
        jsr     GFX_WAITTOF(a6)
        jsr     GFX_WAITTOF(a6)
        move.l  P_INTUI(a4),d0
        beq.s   1f
        move.l  d0,a6
        jsr     INTUI_RETHINKDISPLAY(a6)
1:      rts

| music_start: the module of the file playing from the CIA-B timers, or P_MUSIC = 0 (no module,
| one that cannot be played, channels or timers taken).
music_start:
        clr.w   P_MUSIC(a4)
        move.l  P_BUFFER(a4),a0
        move.l  H_MODULE(a0),d1
        beq     9f
        btst    #0,d1
        bne     9f
        move.l  P_SIZE(a4),d0
        sub.l   d1,d0
        bls     9f
        add.l   d1,a0
        lea     P_REPLAY(a4),a1
        move.l  #CIAA_PRA,R_LEDPORT(a1)
        exg     a1,a4
        bsr     replay_init
        exg     a1,a4
        tst.l   d0
        bne     9f
        move.l  4.w,a6                  | a port for the channel request
        moveq   #-1,d0
        jsr     EXEC_ALLOCSIGNAL(a6)
        move.b  d0,P_PORT+15(a4)
        bmi     9f
        sub.l   a1,a1
        jsr     EXEC_FINDTASK(a6)
        lea     P_PORT(a4),a0
        move.l  d0,16(a0)
        move.b  #4,8(a0)                | a message port, signalling its task
        clr.b   14(a0)
        lea     24(a0),a1
        move.l  a1,20(a0)
        clr.l   24(a0)
        lea     20(a0),a1
        move.l  a1,28(a0)
        lea     P_AUDIO(a4),a1          | the four channels, or none
        move.b  #127,9(a1)
        move.l  a0,14(a1)
        move.w  #68,18(a1)
        move.b  #0x40,30(a1)            | no waiting for them
        lea     P_ALLOC(a4),a0
        move.b  #15,(a0)
        move.l  a0,34(a1)
        moveq   #1,d0
        move.l  d0,38(a1)
        lea     audio_name(pc),a0
        moveq   #0,d0
        moveq   #0,d1
        jsr     EXEC_OPENDEVICE(a6)
        tst.b   d0
        bne     8f
        lea     ciab_name(pc),a1
        jsr     EXEC_OPENRESOURCE(a6)
        move.l  d0,P_CIAB(a4)
        beq     7f
        lea     P_INTA(a4),a1
        lea     music_tick(pc),a0
        bsr     interrupt
        lea     P_INTB(a4),a1
        lea     music_dma(pc),a0
        bsr     interrupt
        move.l  d0,a6
        lea     P_INTA(a4),a1
        moveq   #0,d0
        jsr     CIA_ADDICRVECTOR(a6)
        tst.l   d0
        bne     7f
        lea     P_INTB(a4),a1
        moveq   #1,d0
        jsr     CIA_ADDICRVECTOR(a6)
        tst.l   d0
        bne     6f
        clr.w   P_DMASTEP(a4)
        move.b  CIAB_CRB,d0             | timer B: one-shot, started by each write of its count
        and.b   #0x80,d0
        or.b    #0x08,d0
        move.b  d0,CIAB_CRB
        move.w  #125,d0                 | timer A: one tick at the tempo, again and again
        bsr     tick_timer
        move.b  CIAB_CRA,d0
        and.b   #0xC0,d0
        or.b    #0x11,d0
        move.b  d0,CIAB_CRA
        move.w  #1,P_MUSIC(a4)
        rts
6:      lea     P_INTA(a4),a1
        moveq   #0,d0
        jsr     CIA_REMICRVECTOR(a6)
7:      move.l  4.w,a6
        lea     P_AUDIO(a4),a1
        jsr     EXEC_CLOSEDEVICE(a6)
8:      move.l  4.w,a6
        moveq   #0,d0
        move.b  P_PORT+15(a4),d0
        jsr     EXEC_FREESIGNAL(a6)
9:      rts

| interrupt: a1 an interrupt to fill for the code at a0, with the variables as its data.
interrupt:
        move.b  #2,8(a1)
        clr.b   9(a1)
        pea     timer_name(pc)
        move.l  (sp)+,10(a1)
        move.l  a4,14(a1)
        move.l  a0,18(a1)
        rts

| music_stop: the timers stopped and given back, the channels silent and given back.
music_stop:
        tst.w   P_MUSIC(a4)
        beq.s   1f
        bclr    #0,CIAB_CRA
        bclr    #0,CIAB_CRB
        move.l  P_CIAB(a4),a6
        lea     P_INTB(a4),a1
        moveq   #1,d0
        jsr     CIA_REMICRVECTOR(a6)
        lea     P_INTA(a4),a1
        moveq   #0,d0
        jsr     CIA_REMICRVECTOR(a6)
        movem.l a4-a5,-(sp)
        lea     CUSTOM,a5
        lea     P_REPLAY(a4),a4
        bsr     replay_end
        movem.l (sp)+,a4-a5
        move.l  4.w,a6
        lea     P_AUDIO(a4),a1
        jsr     EXEC_CLOSEDEVICE(a6)
        moveq   #0,d0
        move.b  P_PORT+15(a4),d0
        jsr     EXEC_FREESIGNAL(a6)
        clr.w   P_MUSIC(a4)
1:      rts

| tick_timer: a4 the variables, d0 the tempo -> timer A's count for one tick of it.
tick_timer:
        move.w  d0,P_TEMPO(a4)
        move.l  P_CLOCK(a4),d1
        divu    d0,d1
        move.b  d1,CIAB_TALO
        lsr.w   #8,d1
        move.b  d1,CIAB_TAHI
        rts

| dma_timer: timer B once more for the next step of the starts.
dma_timer:
        move.b  #DMA_WAIT & 0xFF,CIAB_TBLO
        move.b  #DMA_WAIT >> 8,CIAB_TBHI
        rts

        .include "player.s"
        .include "replay.s"
        .include "frame.s"

dos_name:       .asciz  "dos.library"
gfx_name:       .asciz  "graphics.library"
intui_name:     .asciz  "intuition.library"
default_name:   .asciz  "intro.dat"
audio_name:     .asciz  "audio.device"
ciab_name:      .asciz  "ciab.resource"
timer_name:     .asciz  "ptplayer timer"
        .balign 4
vars:   .space  P_BYTES
        .balign 4
