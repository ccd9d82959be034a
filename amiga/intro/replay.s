| The module replay: one tick of a four-channel "M.K." module per call, written to the sound
| chip's channel registers, following the row and tick rules of the studio's own renderer (row
| start on tick 0, effects on the other ticks, B and D flow, F speed and tempo), looping to
| position 0 past the song's end. a4 holds the replay's variables, a5 the custom chips' base;
| the program (main.s) and the Linux harness (replay_harness.s) pass their own, so the same code
| runs on the Amiga and under an emulated 68000. A note restarts its channel in three steps that
| the caller times (the channel's DMA needs time to stop and to start): replay_tick stops the
| channel and writes the sound's start, replay_dma_on starts it, replay_loops gives it what it
| plays next (the loop, or the sound's zeroed first word for a one-shot sound).

        .equ    AUD_LC, 0x0A0           | channel n: 0x0A0 + 16 n
        .equ    AUD_LEN, 0x0A4
        .equ    AUD_PER, 0x0A6
        .equ    AUD_VOL, 0x0A8
        .equ    AUD_DMACON, 0x096

        .equ    MOD_SONGLEN, 950
        .equ    MOD_ORDER, 952
        .equ    MOD_PATTERNS, 1084
        .equ    MIN_PERIOD, 113
        .equ    MAX_PERIOD, 856

| One sample: where it starts, how many bytes the first pass plays (to the loop's end, or the
| whole sound), what follows it and the instrument's volume.
        .equ    S_START, 0
        .equ    S_END, 4
        .equ    S_REPEAT, 8
        .equ    S_REPLEN, 12            | in words
        .equ    S_VOLUME, 14
        .equ    S_LENGTH, 16            | the whole sound, bytes
        .equ    S_BYTES, 20

| One channel.
        .equ    C_PERIOD, 0
        .equ    C_VOLUME, 2
        .equ    C_INSTR, 4
        .equ    C_NOTEPER, 6            | the last note's period, the arpeggio's base
        .equ    C_TARGET, 8             | tone portamento
        .equ    C_PSPEED, 10
        .equ    C_VSPEED, 12
        .equ    C_VDEPTH, 14
        .equ    C_VPOS, 16
        .equ    C_OFFSET, 18            | the last sample offset (effect 9), bytes
        .equ    C_ARP, 20               | the row before ran an arpeggio
        .equ    C_EFFECT, 22
        .equ    C_PARAM, 23
        .equ    C_LC, 24                | the note to start: its first pass, then what follows
        .equ    C_LEN, 28
        .equ    C_REPEAT, 30
        .equ    C_REPLEN, 34
        .equ    C_BYTES, 36

| The replay's variables, offsets from a4.
        .equ    R_PATTERNS, 0
        .equ    R_MODULE, 4
        .equ    R_LEDPORT, 8            | the byte whose bit 1 dims the LED and the filter
        .equ    R_SONGLEN, 12
        .equ    R_POS, 14
        .equ    R_ROW, 16
        .equ    R_SPEED, 18
        .equ    R_TEMPO, 20
        .equ    R_TICK, 22
        .equ    R_INROW, 24
        .equ    R_JUMP, 26              | -1, or the position of a B
        .equ    R_BREAK, 28             | -1, or the row of a D
        .equ    R_STOP, 30              | channels stopped by this tick
        .equ    R_RESTART, 32           | of those, the ones that start a sound
        .equ    R_LED, 34               | the filter is on
        .equ    R_SAMPLES, 36
        .equ    R_CHANNELS, R_SAMPLES + 31 * S_BYTES
        .equ    R_BYTES, R_CHANNELS + 4 * C_BYTES

| replay_init: a0 the module, d0 its size in bytes, a4 the variables (R_LEDPORT set) -> d0 = 0
| when the module can be played: its patterns lie in the data and its song has a position. The
| samples are taken as far as the data goes; a one-shot sample's first word is zeroed, as the
| channel plays it again and again once the sound is over.
replay_init:
        movem.l d1-d7/a0-a3,-(sp)
        move.l  d0,d7
        cmp.l   #MOD_PATTERNS,d7
        bcs     9f
        moveq   #0,d1
        move.b  MOD_SONGLEN(a0),d1
        beq     9f
        cmp.w   #128,d1
        bls.s   1f
        move.w  #128,d1
1:      move.w  d1,R_SONGLEN(a4)
        lea     MOD_ORDER(a0),a1        | patterns: as many as the highest order entry + 1
        moveq   #0,d2
        moveq   #127,d3
2:      moveq   #0,d1
        move.b  (a1)+,d1
        cmp.w   d1,d2
        bcc.s   3f
        move.w  d1,d2
3:      dbf     d3,2b
        addq.l  #1,d2
        moveq   #10,d3
        lsl.l   d3,d2
        add.l   #MOD_PATTERNS,d2        | d2: where the sample data starts
        cmp.l   d7,d2
        bhi     9f
        move.l  a0,R_MODULE(a4)
        lea     MOD_PATTERNS(a0),a1
        move.l  a1,R_PATTERNS(a4)
        lea     20(a0),a1               | the first sample's header
        lea     R_SAMPLES(a4),a2
        moveq   #30,d6
4:      moveq   #0,d3
        move.w  22(a1),d3
        add.l   d3,d3                   | its length in bytes, cut where the data ends
        move.l  d7,d4
        sub.l   d2,d4
        cmp.l   d4,d3
        bls.s   5f
        move.l  d4,d3
        bclr    #0,d3
5:      lea     (a0,d2.l),a3
        move.l  a3,S_START(a2)
        move.l  d3,S_LENGTH(a2)
        add.l   d3,d2
        moveq   #0,d1
        move.b  25(a1),d1
        move.w  d1,S_VOLUME(a2)
        moveq   #0,d4
        move.w  26(a1),d4               | loop start and length in bytes
        add.l   d4,d4
        moveq   #0,d5
        move.w  28(a1),d5
        add.l   d5,d5
        cmp.l   #2,d5                   | a loop of one word plays once
        bls.s   6f
        move.l  d4,d1
        add.l   d5,d1
        cmp.l   d3,d1
        bhi.s   6f                      | a loop past the sound's end plays once too
        move.l  d1,S_END(a2)
        pea     (a3,d4.l)
        move.l  (sp)+,S_REPEAT(a2)
        lsr.l   #1,d5
        move.w  d5,S_REPLEN(a2)
        bra.s   7f
6:      move.l  d3,S_END(a2)
        move.l  a3,S_REPEAT(a2)
        move.w  #1,S_REPLEN(a2)
        cmp.l   #2,d3
        bcs.s   7f
        clr.w   (a3)
7:      lea     30(a1),a1
        lea     S_BYTES(a2),a2
        dbf     d6,4b
        lea     R_CHANNELS(a4),a1
        move.w  #4*C_BYTES/2-1,d1
8:      clr.w   (a1)+
        dbf     d1,8b
        clr.w   R_POS(a4)
        clr.w   R_ROW(a4)
        move.w  #6,R_SPEED(a4)
        move.w  #125,R_TEMPO(a4)
        clr.w   R_TICK(a4)
        clr.w   R_INROW(a4)
        clr.w   R_STOP(a4)
        clr.w   R_RESTART(a4)
        clr.w   R_LED(a4)
        move.l  R_LEDPORT(a4),a1
        bset    #1,(a1)                 | the filter starts off
        moveq   #0,d0
        bra.s   10f
9:      moveq   #-1,d0
10:     movem.l (sp)+,d1-d7/a0-a3
        rts

| replay_tick: the next tick, written to the channels -> d0 = the channels to start (R_RESTART).
replay_tick:
        movem.l d1-d7/a0-a3,-(sp)
        clr.w   R_STOP(a4)
        clr.w   R_RESTART(a4)
        tst.w   R_INROW(a4)
        beq.s   2f
        move.w  R_TICK(a4),d0
        addq.w  #1,d0
        cmp.w   R_SPEED(a4),d0
        bcc.s   1f
        move.w  d0,R_TICK(a4)
        bsr     tick_effects
        bra.s   3f
1:      bsr     next_row
2:      bsr     row_start
3:      bsr     write_channels
        moveq   #0,d0
        move.w  R_RESTART(a4),d0
        movem.l (sp)+,d1-d7/a0-a3
        rts

| next_row: past the row just played, following its B and D.
next_row:
        move.w  R_JUMP(a4),d0
        bmi.s   2f
        move.w  d0,R_POS(a4)
        clr.w   R_ROW(a4)
        move.w  R_BREAK(a4),d1
        bmi.s   4f
        move.w  d1,R_ROW(a4)
        bra.s   4f
2:      move.w  R_BREAK(a4),d1
        bmi.s   3f
        addq.w  #1,R_POS(a4)
        move.w  d1,R_ROW(a4)
        bra.s   4f
3:      addq.w  #1,R_ROW(a4)
        cmp.w   #64,R_ROW(a4)
        bcs.s   4f
        clr.w   R_ROW(a4)
        addq.w  #1,R_POS(a4)
4:      rts

| row_start: tick 0 of the row at R_POS, R_ROW: the row's cells, channel by channel.
row_start:
        move.w  R_POS(a4),d0
        cmp.w   R_SONGLEN(a4),d0
        bcs.s   1f
        moveq   #0,d0                   | past the end: the song again
        move.w  d0,R_POS(a4)
1:      move.l  R_MODULE(a4),a0
        lea     MOD_ORDER(a0),a0
        moveq   #0,d1
        move.b  (a0,d0.w),d1
        moveq   #10,d2
        lsl.l   d2,d1
        move.w  R_ROW(a4),d2
        lsl.w   #4,d2
        add.w   d2,d1
        move.l  R_PATTERNS(a4),a2
        add.l   d1,a2                   | a2: the row's first cell
        move.w  #1,R_INROW(a4)
        clr.w   R_TICK(a4)
        move.w  #-1,R_JUMP(a4)
        move.w  #-1,R_BREAK(a4)
        lea     R_CHANNELS(a4),a3
        moveq   #0,d7                   | the channel
2:      bsr     cell_start
        addq.l  #4,a2
        lea     C_BYTES(a3),a3
        addq.w  #1,d7
        cmp.w   #4,d7
        bcs.s   2b
        rts

| cell_start: a2 the cell, a3 its channel, d7 the channel number.
cell_start:
        moveq   #0,d1                   | d1 period, d2 instrument, d3 effect, d4 parameter
        move.b  (a2),d1
        moveq   #0,d2
        move.b  d1,d2
        and.b   #0xF0,d2
        and.w   #0x0F,d1
        lsl.w   #8,d1
        move.b  1(a2),d1
        moveq   #0,d3
        move.b  2(a2),d3
        move.w  d3,d0
        lsr.w   #4,d0
        or.w    d0,d2
        and.w   #0x0F,d3
        moveq   #0,d4
        move.b  3(a2),d4
        move.b  d3,C_EFFECT(a3)
        move.b  d4,C_PARAM(a3)
        tst.w   C_ARP(a3)
        beq.s   1f
        move.w  C_NOTEPER(a3),C_PERIOD(a3)
1:      clr.w   C_ARP(a3)
        tst.w   d3
        bne.s   2f
        tst.w   d4
        beq.s   2f
        move.w  #1,C_ARP(a3)
2:      tst.w   d2
        beq.s   3f
        move.w  d2,C_INSTR(a3)
        move.w  #64,C_VOLUME(a3)        | an instrument past the 31 samples has no sound
        cmp.w   #31,d2
        bhi.s   3f
        bsr     sample_of
        move.w  S_VOLUME(a0),C_VOLUME(a3)
3:      moveq   #0,d5                   | d5: a new note
        tst.w   d1
        beq.s   5f
        move.w  d1,C_NOTEPER(a3)
        cmp.w   #3,d3
        beq.s   4f
        cmp.w   #5,d3
        beq.s   4f
        move.w  d1,C_PERIOD(a3)
        clr.w   C_VPOS(a3)
        moveq   #1,d5
        bra.s   5f
4:      move.w  d1,C_TARGET(a3)
5:      move.w  d3,d0
        add.w   d0,d0
        move.w  row_effects(pc,d0.w),d0
        jsr     row_effects(pc,d0.w)
        tst.w   d5
        beq.s   6f
        bsr     note_start
6:      rts

row_effects:
        .irp    e, 0,0,0,3,4,0,0,0,0,9,0,B,C,D,E,F
        .word   row_\e - row_effects
        .endr

row_0:  rts
row_3:  tst.w   d4
        beq.s   1f
        move.w  d4,C_PSPEED(a3)
1:      rts
row_4:  cmp.w   #16,d4
        bcs.s   1f
        move.w  d4,d0
        lsr.w   #4,d0
        move.w  d0,C_VSPEED(a3)
1:      move.w  d4,d0
        and.w   #0x0F,d0
        beq.s   2f
        move.w  d0,C_VDEPTH(a3)
2:      rts
row_9:  tst.w   d5
        beq.s   1f
        tst.w   d4
        beq.s   1f
        move.w  d4,d0
        lsl.w   #8,d0
        move.w  d0,C_OFFSET(a3)
1:      rts
row_B:  move.w  d4,R_JUMP(a4)
        rts
row_C:  cmp.w   #64,d4
        bls.s   1f
        moveq   #64,d4
1:      move.w  d4,C_VOLUME(a3)
        rts
row_D:  move.w  d4,d0                   | two decimal digits, 63 at most
        lsr.w   #4,d0
        mulu    #10,d0
        move.w  d4,d1
        and.w   #0x0F,d1
        add.w   d1,d0
        cmp.w   #63,d0
        bls.s   1f
        moveq   #63,d0
1:      move.w  d0,R_BREAK(a4)
        rts
row_F:  tst.w   d4
        beq.s   2f
        cmp.w   #32,d4
        bcc.s   1f
        move.w  d4,R_SPEED(a4)
        rts
1:      move.w  d4,R_TEMPO(a4)
2:      rts
row_E:  move.w  d4,d0
        and.w   #0x0F,d4
        lsr.w   #4,d0
        beq.s   led
        move.w  C_PERIOD(a3),d1
        subq.w  #1,d0
        beq.s   fine_down
        subq.w  #1,d0
        beq.s   fine_up
        sub.w   #8,d0
        beq.s   fine_louder
        subq.w  #1,d0
        beq.s   fine_softer
        subq.w  #1,d0
        bne.s   1f
        tst.w   d4                      | EC0 cuts at once, ECx on tick x
        bne.s   1f
        clr.w   C_VOLUME(a3)
1:      rts
led:    move.l  R_LEDPORT(a4),a0        | E0x: the filter on for an even x
        btst    #0,d4
        bne.s   1f
        move.w  #1,R_LED(a4)
        bclr    #1,(a0)
        rts
1:      clr.w   R_LED(a4)
        bset    #1,(a0)
        rts
fine_down:
        sub.w   d4,d1
        bra     period_floor
fine_up:
        add.w   d4,d1
        bra     period_ceiling
fine_louder:
        move.w  d4,d0
        bra     volume_up
fine_softer:
        move.w  d4,d0
        bra     volume_down

| sample_of: d2 an instrument 1..31 -> a0 its sample.
sample_of:
        move.w  d2,d0
        subq.w  #1,d0
        mulu    #S_BYTES,d0
        lea     R_SAMPLES(a4,d0.w),a0
        rts

| note_start: the new note of channel d7 (a3) from its instrument, at its offset with effect 9;
| a channel with no instrument stays as it is, one past the 31 samples falls silent.
note_start:
        move.w  C_INSTR(a3),d2
        beq.s   3f
        moveq   #1,d0
        lsl.w   d7,d0
        or.w    d0,R_STOP(a4)
        cmp.w   #31,d2
        bhi.s   3f
        bsr.s   sample_of
        moveq   #0,d1
        cmp.b   #9,C_EFFECT(a3)
        bne.s   1f
        move.w  C_OFFSET(a3),d1
1:      move.l  S_REPEAT(a0),C_REPEAT(a3)
        move.w  S_REPLEN(a0),C_REPLEN(a3)
        move.l  S_END(a0),d6
        sub.l   d1,d6
        bhi.s   2f
        cmp.w   #1,S_REPLEN(a0)         | an offset past a one-shot sound: silence
        beq.s   3f
        cmp.l   S_LENGTH(a0),d1         | past the whole sound too
        bcc.s   3f
        move.l  S_REPEAT(a0),C_LC(a3)   | past a loop's end only: the loop
        move.w  S_REPLEN(a0),C_LEN(a3)
        bra.s   4f
2:      lsr.l   #1,d6
        beq.s   3f
        move.l  S_START(a0),d2
        add.l   d1,d2
        move.l  d2,C_LC(a3)
        move.w  d6,C_LEN(a3)
4:      moveq   #1,d0
        lsl.w   d7,d0
        or.w    d0,R_RESTART(a4)
3:      rts

| period_floor, period_ceiling: d1 -> the channel's period, held to 113..856 on that side.
period_floor:
        cmp.w   #MIN_PERIOD,d1
        bge.s   1f
        move.w  #MIN_PERIOD,d1
1:      move.w  d1,C_PERIOD(a3)
        rts
period_ceiling:
        cmp.w   #MAX_PERIOD,d1
        ble.s   1f
        move.w  #MAX_PERIOD,d1
1:      move.w  d1,C_PERIOD(a3)
        rts

| volume_up, volume_down: the channel's volume moved by d0, held to 0..64.
volume_up:
        add.w   C_VOLUME(a3),d0
        cmp.w   #64,d0
        ble.s   1f
        moveq   #64,d0
1:      move.w  d0,C_VOLUME(a3)
        rts
volume_down:
        neg.w   d0
        add.w   C_VOLUME(a3),d0
        bpl.s   1f
        moveq   #0,d0
1:      move.w  d0,C_VOLUME(a3)
        rts

| tick_effects: ticks 1 and on of the row, R_TICK the tick.
tick_effects:
        lea     R_CHANNELS(a4),a3
        moveq   #3,d7
1:      moveq   #0,d3
        move.b  C_EFFECT(a3),d3
        moveq   #0,d4
        move.b  C_PARAM(a3),d4
        move.w  C_PERIOD(a3),d1
        move.w  d3,d0
        add.w   d0,d0
        move.w  tick_table(pc,d0.w),d0
        jsr     tick_table(pc,d0.w)
        lea     C_BYTES(a3),a3
        dbf     d7,1b
        rts

tick_table:
        .irp    e, 0,1,2,3,4,5,6,N,N,N,A,N,N,N,E,N
        .word   tick_\e - tick_table
        .endr

tick_N: rts
tick_0: tst.w   d4                      | arpeggio: the note, then up x, then up y semitones
        beq.s   tick_N
        moveq   #0,d0
        move.w  R_TICK(a4),d0
        divu    #3,d0
        swap    d0
        move.w  C_NOTEPER(a3),d1
        tst.w   d0
        beq.s   3f
        subq.w  #1,d0
        bne.s   1f
        lsr.w   #4,d4
1:      and.w   #0x0F,d4
        lea     periods(pc),a0          | the first period not above the note's
        moveq   #0,d2
2:      cmp.w   (a0,d2.w),d1
        bge.s   4f
        addq.w  #2,d2
        cmp.w   #72,d2
        bcs.s   2b
        moveq   #0,d2
4:      add.w   d4,d4
        add.w   d4,d2
        cmp.w   #70,d2
        bls.s   5f
        moveq   #70,d2
5:      move.w  (a0,d2.w),d1
3:      move.w  d1,C_PERIOD(a3)
        rts
tick_1: sub.w   d4,d1
        bra     period_floor
tick_2: add.w   d4,d1
        bra     period_ceiling
tick_3: move.w  C_TARGET(a3),d2         | toward the target, never past it
        ble.s   3f
        cmp.w   d2,d1
        beq.s   3f
        blt.s   1f
        sub.w   C_PSPEED(a3),d1
        cmp.w   d2,d1
        bge.s   2f
        move.w  d2,d1
        bra.s   2f
1:      add.w   C_PSPEED(a3),d1
        cmp.w   d2,d1
        ble.s   2f
        move.w  d2,d1
2:      move.w  d1,C_PERIOD(a3)
3:      rts
tick_4: move.w  C_VPOS(a3),d0
        add.w   C_VSPEED(a3),d0
        and.w   #63,d0
        move.w  d0,C_VPOS(a3)
        rts
tick_5: bsr.s   tick_3
        bra.s   tick_A
tick_6: bsr.s   tick_4
tick_A: cmp.w   #16,d4                  | up by x, else down by y, held to 0..64 both ways
        bcs.s   1f
        move.w  d4,d0
        lsr.w   #4,d0
        bra     volume_up
1:      move.w  d4,d0
        bsr     volume_down
        cmp.w   #64,C_VOLUME(a3)
        bls.s   2f
        move.w  #64,C_VOLUME(a3)
2:      rts
tick_E: move.w  d4,d0                   | ECx: silence on tick x
        lsr.w   #4,d0
        cmp.w   #0x0C,d0
        bne.s   1f
        and.w   #0x0F,d4
        cmp.w   R_TICK(a4),d4
        bne.s   1f
        clr.w   C_VOLUME(a3)
1:      rts

| write_channels: the stopped channels' DMA off, then each channel's start (for a new sound),
| period (with the vibrato's bend, 113 at least) and volume.
write_channels:
        move.w  R_STOP(a4),d0
        beq.s   1f
        move.w  d0,AUD_DMACON(a5)
1:      lea     R_CHANNELS(a4),a3
        lea     AUD_LC(a5),a1
        move.w  R_RESTART(a4),d6
        moveq   #0,d7
2:      btst    d7,d6
        beq.s   3f
        move.l  C_LC(a3),(a1)
        move.w  C_LEN(a3),AUD_LEN-AUD_LC(a1)
3:      move.w  C_PERIOD(a3),d1
        ble.s   5f
        move.w  C_VDEPTH(a3),d2
        ble.s   4f
        tst.w   C_VSPEED(a3)
        ble.s   4f
        move.w  C_VPOS(a3),d0
        moveq   #31,d3
        and.w   d0,d3
        add.w   d3,d3
        lea     vibrato(pc),a0
        mulu    (a0,d3.w),d2
        lsr.l   #7,d2
        cmp.w   #32,d0
        bcs.s   6f
        neg.w   d2
6:      add.w   d2,d1
        cmp.w   #MIN_PERIOD,d1
        bge.s   4f
        move.w  #MIN_PERIOD,d1
4:      move.w  d1,AUD_PER-AUD_LC(a1)
5:      move.w  C_VOLUME(a3),AUD_VOL-AUD_LC(a1)
        lea     C_BYTES(a3),a3
        lea     16(a1),a1
        addq.w  #1,d7
        cmp.w   #4,d7
        bcs.s   2b
        rts

| replay_dma_on: the channels stopped for a new sound start reading it.
replay_dma_on:
        move.w  R_RESTART(a4),d0
        beq.s   1f
        or.w    #0x8000,d0
        move.w  d0,AUD_DMACON(a5)
1:      rts

| replay_loops: once they play, what those channels play after the sound's first pass.
replay_loops:
        movem.l d0-d1/a1/a3,-(sp)
        lea     R_CHANNELS(a4),a3
        lea     AUD_LC(a5),a1
        move.w  R_RESTART(a4),d0
        moveq   #0,d1
1:      btst    d1,d0
        beq.s   2f
        move.l  C_REPEAT(a3),(a1)
        move.w  C_REPLEN(a3),AUD_LEN-AUD_LC(a1)
2:      lea     C_BYTES(a3),a3
        lea     16(a1),a1
        addq.w  #1,d1
        cmp.w   #4,d1
        bcs.s   1b
        clr.w   R_RESTART(a4)
        movem.l (sp)+,d0-d1/a1/a3
        rts

| replay_end: every channel silent and stopped, the filter off.
replay_end:
        move.w  #0x000F,AUD_DMACON(a5)
        clr.w   AUD_VOL(a5)
        clr.w   AUD_VOL+16(a5)
        clr.w   AUD_VOL+32(a5)
        clr.w   AUD_VOL+48(a5)
        move.l  a0,-(sp)
        move.l  R_LEDPORT(a4),a0
        bset    #1,(a0)
        move.l  (sp)+,a0
        rts

periods:
        .word   856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453
        .word   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226
        .word   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113
vibrato:
        .word   0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253
        .word   255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24
