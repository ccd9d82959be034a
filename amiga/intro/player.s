| The intro player's work on the data file, shared by the AmigaOS program (main.s) and the
| Linux harness that runs it under an emulated 68000 (harness.s). The data is in a0, the
| player's variables in a4; nothing here touches the hardware, so the same code runs in both.

        .equ    H_COPPER, 4
        .equ    H_MODULE, 8
        .equ    H_PLANES, 12
        .equ    H_PLANETAB, 16
        .equ    H_SCROLLSLOT, 20
        .equ    H_FINESLOT, 24
        .equ    H_BAND, 28
        .equ    H_SCROLLLEN, 32
        .equ    H_NSLOTS, 36
        .equ    H_SLOTTAB, 40
        .equ    H_BARTAB, 44
        .equ    H_NBARS, 48
        .equ    H_SPEED, 52
        .equ    H_NSTEPS, 56
        .equ    H_STEPTAB, 60
        .equ    H_PLANESIZE, 64
        .equ    H_BYTES, 68

        .equ    MAX_PLANES, 8
        .equ    MAX_COUNT, 4096

| Variables, offsets from a4.
        .equ    V_SCROLL, 0             | scroll position in pixels
        .equ    V_PHASE, 4              | first bar colour of this frame
        .equ    V_NSTEPS, 8             | 0 without steps
        .equ    V_STEPIDX, 12
        .equ    V_COUNTER, 16           | frames left of the step shown (unsigned word)
        .equ    V_FLASH, 18             | frames left of white bars
        .equ    V_BYTES, 20

| below: d1 offset, d2 length of a table that passed range -> d3 = 0 (Z set) when it ends before
| the Copper list (a2), where no slot can change it.
below:  move.l  d1,d3
        add.l   d2,d3
        cmp.l   a2,d3
        bhi.s   1f
        moveq   #0,d3
        rts
1:      moveq   #-1,d3
        rts

| range: d1 offset, d2 length, d7 file size -> d3 = 0 (Z set) when d1 + d2 lies in the file.
range:
        move.l  d1,d3
        add.l   d2,d3
        bcs.s   1f
        cmp.l   d7,d3
        bhi.s   1f
        moveq   #0,d3
        rts
1:      moveq   #-1,d3
        rts

| slot: d1 a word offset inside the Copper list (from a2 to the file's end); pair: a high/low
| pair (d1 and d1 + 4).
slot:   moveq   #2,d2
        bra.s   1f
pair:   moveq   #6,d2
1:      btst    #0,d1
        bne.s   2f
        cmp.l   a2,d1
        bcs.s   2f
        bra.s   range
2:      moveq   #-1,d3
        rts

| table: d1 the offset of a table of d2 entries of 2^d3 bytes -> a1 its address, and d3 = 0
| (Z set) when it is word-aligned and lies in the file.
table:  lsl.l   d3,d2
        lea     (a0,d1.l),a1
        btst    #0,d1
        beq.s   range
        moveq   #-1,d3
        rts

| slots: a1 a table of d6 slot offsets -> d3 = 0 when all of them lie in the file.
slots:  bra.s   2f
1:      move.l  (a1)+,d1
        bsr.s   slot
        bne.s   3f
2:      dbf     d6,1b
        moveq   #0,d3
3:      rts

| intro_check: a0 data, d0 its size -> d0 = 0 when every slot the player writes and every table
| it reads lies in the file, word-aligned, with at least one bar colour and one scroll pixel;
| the slots lie in the Copper list, after the header and the tables of offsets, so that writing
| them changes no offset the player reads.
intro_check:
        movem.l d1-d7/a1-a2,-(sp)
        move.l  d0,d7
        cmp.l   #H_BYTES,d7
        bcs     bad
        move.l  (a0),d1
        cmp.l   #0x4F525631,d1          | "ORV1"
        beq.s   1f
        cmp.l   #0x4F525632,d1          | "ORV2"
        bne     bad
1:      move.l  H_COPPER(a0),d1
        cmp.l   #H_BYTES,d1
        bcs     bad
        move.l  d1,a2                   | a2: where the slots may begin
        moveq   #1,d2
        moveq   #2,d3
        bsr     table
        bne     bad
        move.l  H_PLANES(a0),d4
        cmp.l   #MAX_PLANES,d4
        bhi     bad
        move.l  H_PLANETAB(a0),d1
        move.l  d4,d2
        moveq   #2,d3
        bsr     table
        bne     bad
        bsr     below
        bne     bad
        move.l  d4,d6
        bra.s   3f
2:      move.l  (a1)+,d1
        bsr     pair
        bne     bad
3:      dbf     d6,2b
        move.l  H_SCROLLSLOT(a0),d1
        bsr     pair
        bne     bad
        move.l  H_FINESLOT(a0),d1
        bsr     slot
        bne     bad
        move.l  H_BAND(a0),d1
        moveq   #0,d2
        bsr     table
        bne     bad
        tst.l   H_SCROLLLEN(a0)
        beq     bad
        move.l  H_NSLOTS(a0),d6
        cmp.l   #MAX_COUNT,d6
        bhi     bad
        move.l  H_SLOTTAB(a0),d1
        move.l  d6,d2
        moveq   #2,d3
        bsr     table
        bne     bad
        bsr     below
        bne     bad
        bsr     slots
        bne     bad
        move.l  H_NBARS(a0),d2
        beq     bad
        cmp.l   #MAX_COUNT,d2
        bhi     bad
        move.l  H_BARTAB(a0),d1
        moveq   #1,d3
        bsr     table
        bne     bad
        cmp.l   #0x4F525632,(a0)
        bne.s   good
        move.l  H_NSTEPS(a0),d6
        beq.s   good
        cmp.l   #0xFFFF,d6
        bhi     bad
        move.l  H_STEPTAB(a0),d1
        move.l  d6,d2
        moveq   #3,d3
        bsr     table
        bne     bad
        bsr     below
        bne     bad
        move.l  H_PLANESIZE(a0),d5      | each picture: its planes one plane size apart
        btst    #0,d5
        bne.s   bad
        cmp.l   d7,d5
        bhi.s   bad
        moveq   #0,d2
        move.l  d4,d3
        bra.s   5f
4:      add.l   d5,d2
        bcs.s   bad
5:      dbf     d3,4b
        bra.s   7f
6:      move.l  (a1),d1
        addq.l  #8,a1
        btst    #0,d1
        bne.s   bad
        bsr     range
        bne.s   bad
7:      dbf     d6,6b
good:   moveq   #0,d0
        bra.s   1f
bad:    moveq   #-1,d0
1:      movem.l (sp)+,d1-d7/a1-a2
        rts

| intro_relocate: a0 data; the scene's plane pointers get the data's address added.
intro_relocate:
        movem.l d0-d1/a1-a2,-(sp)
        move.l  H_PLANETAB(a0),d0
        lea     (a0,d0.l),a2
        move.l  H_PLANES(a0),d0
        bra.s   2f
1:      move.l  (a2)+,d1
        lea     (a0,d1.l),a1
        move.w  (a1),d1
        swap    d1
        move.w  4(a1),d1
        add.l   a0,d1
        move.w  d1,4(a1)
        swap    d1
        move.w  d1,(a1)
2:      dbf     d0,1b
        movem.l (sp)+,d0-d1/a1-a2
        rts

| intro_start: a0 data, a4 variables -> the variables for the first frame.
intro_start:
        clr.l   V_SCROLL(a4)
        clr.l   V_PHASE(a4)
        clr.l   V_NSTEPS(a4)
        clr.l   V_STEPIDX(a4)
        move.w  #1,V_COUNTER(a4)
        clr.w   V_FLASH(a4)
        cmp.l   #0x4F525632,(a0)
        bne.s   1f
        move.l  H_NSTEPS(a0),V_NSTEPS(a4)
1:      rts

| intro_frame: a0 data, a4 variables. One frame of the scroll, the steps and the bars, all of it
| word writes into the Copper list.
intro_frame:
        movem.l d0-d6/a1-a3,-(sp)
        | Scroll: word w = (p + 31) / 16 of the band, fine shift f = 16w - p - 16.
        move.l  V_SCROLL(a4),d0
        move.l  d0,d1
        moveq   #31,d2
        add.l   d2,d1
        lsr.l   #4,d1
        move.l  d1,d2
        lsl.l   #4,d2
        sub.l   d0,d2
        moveq   #16,d3
        sub.l   d3,d2
        move.w  d2,d3
        lsl.w   #4,d3
        or.w    d2,d3
        move.l  H_FINESLOT(a0),d4
        move.w  d3,(a0,d4.l)
        move.l  a0,d3
        add.l   H_BAND(a0),d3
        subq.l  #1,d1
        add.l   d1,d1
        add.l   d1,d3
        move.l  H_SCROLLSLOT(a0),d4
        lea     (a0,d4.l),a1
        move.w  d3,4(a1)
        swap    d3
        move.w  d3,(a1)
        add.l   H_SPEED(a0),d0
        cmp.l   H_SCROLLLEN(a0),d0
        bcs.s   1f
        moveq   #0,d0
1:      move.l  d0,V_SCROLL(a4)

        | Steps: the next picture once the frames of the one shown have run out.
        move.l  V_NSTEPS(a4),d0
        beq.s   bars
        move.w  V_COUNTER(a4),d1
        beq.s   2f
        subq.w  #1,d1
        move.w  d1,V_COUNTER(a4)
        bne.s   bars
2:      move.l  V_STEPIDX(a4),d1
        move.l  d1,d2
        lsl.l   #3,d2
        add.l   H_STEPTAB(a0),d2
        lea     (a0,d2.l),a1
        move.w  4(a1),V_COUNTER(a4)
        btst    #0,7(a1)
        beq.s   3f
        move.w  #3,V_FLASH(a4)
3:      move.l  (a1),d3
        add.l   a0,d3
        move.l  H_PLANESIZE(a0),d5
        move.l  H_PLANES(a0),d6
        move.l  H_PLANETAB(a0),d4
        lea     (a0,d4.l),a2
        bra.s   5f
4:      move.l  (a2)+,d4
        lea     (a0,d4.l),a3
        move.w  d3,4(a3)
        swap    d3
        move.w  d3,(a3)
        swap    d3
        add.l   d5,d3
5:      dbf     d6,4b
        addq.l  #1,d1
        cmp.l   d0,d1
        bcs.s   6f
        moveq   #0,d1
6:      move.l  d1,V_STEPIDX(a4)

        | Bars: white while a flash lasts, else the colours rolled one slot further.
bars:   move.l  H_NSLOTS(a0),d6
        move.l  H_SLOTTAB(a0),d4
        lea     (a0,d4.l),a1
        move.w  V_FLASH(a4),d0
        beq.s   roll
        subq.w  #1,d0
        move.w  d0,V_FLASH(a4)
        move.w  #0x0FFF,d1
        bra.s   2f
1:      move.l  (a1)+,d4
        move.w  d1,(a0,d4.l)
2:      dbf     d6,1b
        bra.s   done
roll:   move.l  H_BARTAB(a0),d4
        lea     (a0,d4.l),a2
        move.l  H_NBARS(a0),d5
        move.l  V_PHASE(a4),d2
        move.l  d2,d3
        addq.l  #1,d3
        cmp.l   d5,d3
        bcs.s   1f
        moveq   #0,d3
1:      move.l  d3,V_PHASE(a4)
        add.l   d2,d2
        add.l   d5,d5
        bra.s   3f
2:      move.l  (a1)+,d4
        move.w  (a2,d2.l),(a0,d4.l)
        addq.l  #2,d2
        cmp.l   d5,d2
        bcs.s   3f
        moveq   #0,d2
3:      dbf     d6,2b
done:   movem.l (sp)+,d0-d6/a1-a3
        rts
