| ORVIntro: the AmigaOS program of the intro floppy. It loads the data file whole into Chip
| memory, hands the display to the Copper list the file carries, and every frame, while the
| beam is below the picture, scrolls the text, steps the cartoon and rolls the bars, until the
| left mouse button gives the machine back. Code and variables are position-independent (all
| addressing PC- or a4-relative), so the hunk needs no relocation.

        .equ    EXEC_FORBID, -132
        .equ    EXEC_PERMIT, -138
        .equ    EXEC_ALLOCMEM, -198
        .equ    EXEC_FREEMEM, -210
        .equ    EXEC_CLOSELIBRARY, -414
        .equ    EXEC_OPENLIBRARY, -552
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

| Program variables after the player's, offsets from a4.
        .equ    P_DOS, V_BYTES
        .equ    P_GFX, V_BYTES + 4
        .equ    P_INTUI, V_BYTES + 8
        .equ    P_FILE, V_BYTES + 12
        .equ    P_SIZE, V_BYTES + 16
        .equ    P_BUFFER, V_BYTES + 20
        .equ    P_VIEW, V_BYTES + 24
        .equ    P_NAME, V_BYTES + 28
        .equ    P_LINE, V_BYTES + 32    | the beam line the frame work waits for
        .equ    P_BYTES, V_BYTES + 36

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
        move.l  P_GFX(a4),a6
        move.w  GB_DISPLAYFLAGS(a6),d0
        btst    #2,d0
        bne.s   1f
        move.w  #250,P_LINE(a4)
1:      bsr     take_display

frame:  lea     CUSTOM,a5
        move.w  P_LINE(a4),d2
1:      move.l  VPOSR(a5),d0            | first leave the line, then reach it: one pass a frame
        lsr.l   #8,d0
        and.w   #0x1FF,d0
        cmp.w   d2,d0
        bcc.s   1b
2:      move.l  VPOSR(a5),d0
        lsr.l   #8,d0
        and.w   #0x1FF,d0
        cmp.w   d2,d0
        bcs.s   2b
        move.l  P_BUFFER(a4),a0
        bsr     intro_frame
        btst    #6,CIAA_PRA
        bne.s   frame

        bsr     give_display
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

        .include "player.s"

dos_name:       .asciz  "dos.library"
gfx_name:       .asciz  "graphics.library"
intui_name:     .asciz  "intuition.library"
default_name:   .asciz  "intro.dat"
        .balign 4
vars:   .space  P_BYTES
        .balign 4
