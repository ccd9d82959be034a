| The module replay: one tick of a four-channel "M.K." module per call, written to the sound
| chip's channel registers, following the row and tick rules of the studio's own renderer (row
| start on tick 0, effects on the other ticks, notes at their sample's finetune, vibrato, arpeggio
| and tremolo for their own rows only, B, D, E6x and EEx flow, F speed and tempo), looping to
| position 0 past the song's end. a4 holds the replay's variables, a5 the custom chips' base;
| the program (main.s) and the Linux harness (replay_harness.s) pass their own, so the same code
| runs on the Amiga and under an emulated 68000. A note restarts its channel in three steps that
| the caller times (the channel's DMA needs time to stop and to start): replay_tick stops the
| channel and writes the sound's start, replay_dma_on starts it, replay_loops gives it what it
| plays next (the loop, or the sound's zeroed first word for a one-shot sound). An instrument
| without a note (or with a tone portamento's) restarts nothing: replay_tick writes the new
| sound's loop, which the chip takes once the sound playing reaches its loop's end or its end.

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
| whole sound), what follows it, the instrument's volume and its finetune (0..15).
        .equ    S_START, 0
        .equ    S_END, 4
        .equ    S_REPEAT, 8
        .equ    S_REPLEN, 12            | in words
        .equ    S_VOLUME, 14
        .equ    S_LENGTH, 16            | the whole sound, bytes
        .equ    S_FINE, 20
        .equ    S_BYTES, 22

| One channel. The vibrato's and the tremolo's speed, depth, position and wave lie in the same
| order, as wave_step reads them.
        .equ    C_PERIOD, 0
        .equ    C_VOLUME, 2
        .equ    C_INSTR, 4
        .equ    C_FINE, 6               | the row of the period table its notes play from
        .equ    C_TARGET, 8             | tone portamento
        .equ    C_PSPEED, 10
        .equ    C_VSPEED, 12
        .equ    C_VDEPTH, 14
        .equ    C_VPOS, 16
        .equ    C_VWAVE, 18             | E4x: 0 sine, 1 ramp down, 2 and 3 square; 4 on kept
        .equ    C_SHOWN, 20             | this tick: the arpeggio's or glissando's period, or 0
        .equ    C_EFFECT, 22
        .equ    C_PARAM, 23
        .equ    C_LC, 24                | the note to start: its first pass, then what follows
        .equ    C_LEN, 28
        .equ    C_REPEAT, 30
        .equ    C_REPLEN, 34
        .equ    C_TSPEED, 36
        .equ    C_TDEPTH, 38
        .equ    C_TPOS, 40
        .equ    C_TWAVE, 42             | E7x, as C_VWAVE
        .equ    C_BEND, 44              | this tick: the vibrato's change of period
        .equ    C_TREM, 46              | this tick: the tremolo's change of volume
        .equ    C_TON, 48               | this tick: the tremolo plays
        .equ    C_GLISS, 50             | E31: tone portamento sounds whole semitones
        .equ    C_OFFSET, 52            | the last sample offset (effect 9), bytes
        .equ    C_START, 54             | where the note began in its sound, for a retrigger
        .equ    C_LOOPROW, 56           | E60's row
        .equ    C_LOOPCNT, 58           | E6x's jumps back still to do
        .equ    C_CELL, 60              | the row's cell, for a note delay
        .equ    C_BYTES, 64

| The replay's variables, offsets from a4.
        .equ    R_PATTERNS, 0
        .equ    R_MODULE, 4
        .equ    R_LEDPORT, 8            | the byte whose bit 1 dims the LED and the filter
        .equ    R_SONGLEN, 12
        .equ    R_POS, 14
        .equ    R_ROW, 16
        .equ    R_SPEED, 18
        .equ    R_TEMPO, 20
        .equ    R_TICK, 22              | within one pass over the row's ticks
        .equ    R_INROW, 24
        .equ    R_JUMP, 26              | -1, or the position of a B
        .equ    R_BREAK, 28             | -1, or the row of a D
        .equ    R_STOP, 30              | channels stopped by this tick
        .equ    R_RESTART, 32           | of those, the ones that start a sound
        .equ    R_LED, 34               | the filter is on
        .equ    R_DELAY, 36             | EEx: the row's passes still to play
        .equ    R_LOOP, 38              | -1, or the row an E6x goes back to
        .equ    R_QUEUE, 40             | channels given a new sound to take at their loop's end
        .equ    R_SILENT, 42            | a zero word the chip can read: the loop of no sound
        .equ    R_SAMPLES, 46
        .equ    R_CHANNELS, R_SAMPLES + 31 * S_BYTES
        .equ    R_BYTES, R_CHANNELS + 4 * C_BYTES

| replay_init: a0 the module, d0 its size in bytes, a4 the variables (R_LEDPORT set) -> d0 = 0
| when the module can be played: its patterns lie in the data and its song has a position. The
| samples are taken as far as the data goes; a one-shot sample's first word is zeroed, as the
| channel plays it again and again once the sound is over. An empty sample loops R_SILENT, the
| module's first word (of its name, which the replay never reads), zeroed too: it lies where
| the sound chip reads, as the samples do.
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
        move.l  a0,R_SILENT(a4)
        clr.w   (a0)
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
        moveq   #15,d1
        and.b   24(a1),d1
        move.w  d1,S_FINE(a2)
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
        bcc.s   11f
        move.l  R_SILENT(a4),S_REPEAT(a2)
        bra.s   7f
11:     clr.w   (a3)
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
        clr.w   R_QUEUE(a4)
        clr.w   R_LED(a4)
        clr.w   R_DELAY(a4)
        move.l  R_LEDPORT(a4),a1
        bset    #1,(a1)                 | the filter starts off
        moveq   #0,d0
        bra.s   10f
9:      moveq   #-1,d0
10:     movem.l (sp)+,d1-d7/a0-a3
        rts

| replay_tick: the next tick, written to the channels -> d0 = the channels to start (R_RESTART).
| A row's ticks run again as EEx asks, the first tick of each pass without notes or effects.
replay_tick:
        movem.l d1-d7/a0-a3,-(sp)
        clr.w   R_STOP(a4)
        clr.w   R_RESTART(a4)
        clr.w   R_QUEUE(a4)
        tst.w   R_INROW(a4)
        beq.s   2f
        move.w  R_TICK(a4),d0
        addq.w  #1,d0
        cmp.w   R_SPEED(a4),d0
        bcs.s   1f
        tst.w   R_DELAY(a4)
        beq.s   5f
        subq.w  #1,R_DELAY(a4)
        clr.w   R_TICK(a4)
        lea     R_CHANNELS(a4),a3
        moveq   #3,d7
4:      bsr     clear_tick
        lea     C_BYTES(a3),a3
        dbf     d7,4b
        bra.s   3f
1:      move.w  d0,R_TICK(a4)
        bsr     tick_effects
        bra.s   3f
5:      bsr     next_row
2:      bsr     row_start
3:      bsr     write_channels
        moveq   #0,d0
        move.w  R_RESTART(a4),d0
        movem.l (sp)+,d1-d7/a0-a3
        rts

| next_row: past the row just played, following its B and D, else its E6x.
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
3:      move.w  R_LOOP(a4),d1
        bmi.s   5f
        move.w  d1,R_ROW(a4)
        rts
5:      addq.w  #1,R_ROW(a4)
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
        clr.w   R_DELAY(a4)
        move.w  #-1,R_JUMP(a4)
        move.w  #-1,R_BREAK(a4)
        move.w  #-1,R_LOOP(a4)
        lea     R_CHANNELS(a4),a3
        moveq   #0,d7                   | the channel
2:      bsr     cell_start
        addq.l  #4,a2
        lea     C_BYTES(a3),a3
        addq.w  #1,d7
        cmp.w   #4,d7
        bcs.s   2b
        rts

| clear_tick: what the tick before bent of channel a3's period and volume, undone.
clear_tick:
        clr.w   C_SHOWN(a3)
        clr.w   C_BEND(a3)
        clr.w   C_TON(a3)
        rts

| cell_decode: a2 a cell -> d1 its period, d2 its instrument, d3 its effect, d4 its parameter.
cell_decode:
        moveq   #0,d1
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
        rts

| cell_start: a2 the cell, a3 its channel, d7 the channel number. The cell's note starts, unless
| an EDx (x above 0) delays it to tick x, then the effect's part on tick 0.
cell_start:
        bsr.s   cell_decode
        move.b  d3,C_EFFECT(a3)
        move.b  d4,C_PARAM(a3)
        move.l  a2,C_CELL(a3)
        bsr.s   clear_tick
        cmp.w   #0xE,d3
        bne.s   1f
        move.w  d4,d0
        and.w   #0xF0,d0
        cmp.w   #0xD0,d0
        bne.s   1f
        moveq   #0x0F,d0
        and.w   d4,d0
        bne.s   2f
1:      bsr     cell_note
2:      move.w  d3,d0
        add.w   d0,d0
        move.w  row_effects(pc,d0.w),d0
        jmp     row_effects(pc,d0.w)

row_effects:
        .irp    e, N,N,N,3,4,N,N,7,N,N,N,B,C,D,E,F
        .word   row_\e - row_effects
        .endr

row_N:  rts
row_3:  tst.w   d4
        beq.s   1f
        move.w  d4,C_PSPEED(a3)
1:      rts
row_4:  lea     C_VSPEED(a3),a0
        bra.s   speed_depth
row_7:  lea     C_TSPEED(a3),a0
speed_depth:                            | xy: the speed x when x > 0, the depth y when y > 0
        cmp.w   #16,d4
        bcs.s   1f
        move.w  d4,d0
        lsr.w   #4,d0
        move.w  d0,(a0)
1:      moveq   #0x0F,d0
        and.w   d4,d0
        beq.s   2f
        move.w  d0,2(a0)
2:      rts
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
        add.w   d0,d0
        move.w  ex_effects(pc,d0.w),d0
        jmp     ex_effects(pc,d0.w)

ex_effects:                             | E5x plays in cell_note, EDx in cell_start
        .irp    e, 0,1,2,3,4,N,6,7,N,9,A,B,C,N,E,N
        .word   ex_\e - ex_effects
        .endr

ex_N:   rts
ex_0:   move.l  R_LEDPORT(a4),a0        | E0x: the filter on for an even x
        btst    #0,d4
        bne.s   1f
        move.w  #1,R_LED(a4)
        bclr    #1,(a0)
        rts
1:      clr.w   R_LED(a4)
        bset    #1,(a0)
        rts
ex_1:   move.w  C_PERIOD(a3),d1
        sub.w   d4,d1
        bra     period_floor
ex_2:   move.w  C_PERIOD(a3),d1
        add.w   d4,d1
        bra     period_ceiling
ex_3:   move.w  d4,C_GLISS(a3)
        rts
ex_4:   and.w   #7,d4
        move.w  d4,C_VWAVE(a3)
        rts
ex_7:   and.w   #7,d4
        move.w  d4,C_TWAVE(a3)
        rts
ex_6:   tst.w   d4                      | E60 marks the loop's row, E6x goes back to it x times
        bne.s   1f
        move.w  R_ROW(a4),C_LOOPROW(a3)
        rts
1:      tst.w   C_LOOPCNT(a3)
        bne.s   2f
        move.w  d4,C_LOOPCNT(a3)
        bra.s   3f
2:      subq.w  #1,C_LOOPCNT(a3)
        beq.s   4f
3:      move.w  C_LOOPROW(a3),R_LOOP(a4)
4:      rts
ex_9:   tst.w   d4                      | E9x on tick 0: a retrigger, unless the cell has a note
        beq.s   1f
        move.w  (a2),d0
        and.w   #0x0FFF,d0
        bne.s   1f
        bra     note_start
1:      rts
ex_A:   move.w  d4,d0
        bra     volume_up
ex_B:   move.w  d4,d0
        bra     volume_down
ex_C:   tst.w   d4                      | EC0 cuts at once, ECx on tick x
        bne.s   1f
        clr.w   C_VOLUME(a3)
1:      rts
ex_E:   move.w  d4,R_DELAY(a4)          | the row's last EEx counts
        rts

| cell_note: the note of a cell (d1 period, d2 instrument, d3 effect, d4 parameter) on channel d7
| (a3): its instrument's volume and finetune (E5x's in its place), its period at the finetune,
| the tone portamento's target with 3 and 5, else the note from the start or the offset. An
| instrument without a note, or with 3 or 5, queues its sound after the one playing.
cell_note:
        tst.w   d2
        beq.s   1f
        move.w  d2,C_INSTR(a3)
        tst.w   d1
        beq.s   10f
        cmp.w   #3,d3
        beq.s   10f
        cmp.w   #5,d3
        bne.s   11f
10:     moveq   #1,d0
        lsl.w   d7,d0
        or.w    d0,R_QUEUE(a4)
        clr.w   C_START(a3)             | a retrigger plays the new sound from its start
11:     move.w  #64,C_VOLUME(a3)        | an instrument past the 31 samples has no sound
        clr.w   C_FINE(a3)
        cmp.w   #31,d2
        bhi.s   1f
        bsr     sample_of
        move.w  S_VOLUME(a0),C_VOLUME(a3)
        move.w  S_FINE(a0),C_FINE(a3)
1:      cmp.w   #0xE,d3
        bne.s   2f
        move.w  d4,d0
        and.w   #0xF0,d0
        cmp.w   #0x50,d0
        bne.s   2f
        moveq   #0x0F,d0
        and.w   d4,d0
        move.w  d0,C_FINE(a3)
2:      tst.w   d1
        beq.s   9f
        tst.w   C_FINE(a3)              | finetune 0: the cell's own period, even off the table
        beq.s   3f
        lea     periods(pc),a0          | else the finetune's entry at the note's place
        bsr     note_index
        bsr     fine_row
        move.w  (a0,d2.w),d1
3:      cmp.w   #3,d3
        beq.s   8f
        cmp.w   #5,d3
        beq.s   8f
        move.w  d1,C_PERIOD(a3)
        cmp.w   #4,C_VWAVE(a3)          | waves 4 to 7 keep their place over notes
        bcc.s   4f
        clr.w   C_VPOS(a3)
4:      cmp.w   #4,C_TWAVE(a3)
        bcc.s   5f
        clr.w   C_TPOS(a3)
5:      moveq   #0,d1
        cmp.w   #9,d3                   | 9xx: from the offset, a new one when xx > 0
        bne.s   7f
        tst.w   d4
        beq.s   6f
        move.w  d4,d0
        lsl.w   #8,d0
        move.w  d0,C_OFFSET(a3)
6:      move.w  C_OFFSET(a3),d1
7:      move.w  d1,C_START(a3)
        bra.s   note_start
8:      move.w  d1,C_TARGET(a3)
9:      rts

| sample_of: d2 an instrument 1..31 -> a0 its sample.
sample_of:
        move.w  d2,d0
        subq.w  #1,d0
        mulu    #S_BYTES,d0
        lea     R_SAMPLES(a4,d0.w),a0
        rts

| note_start: channel d7 (a3) plays its instrument again from C_START; a channel with no
| instrument stays as it is, one past the 31 samples falls silent.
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
        move.w  C_START(a3),d1
        move.l  S_REPEAT(a0),C_REPEAT(a3)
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

| note_index: d1 a period, a0 a row of the period table -> d2 twice the index of its first
| entry not above the period, 0 when every entry is (a1 used).
note_index:
        move.l  a0,a1
        moveq   #35,d2
1:      cmp.w   (a1)+,d1
        dbge    d2,1b
        blt.s   2f
        sub.l   a0,a1
        move.w  a1,d2
        subq.w  #2,d2
        rts
2:      moveq   #0,d2
        rts

| fine_row: a0 -> the row of the period table of channel a3's finetune.
fine_row:
        move.w  C_FINE(a3),d0
        mulu    #72,d0
        lea     periods(pc),a0
        add.w   d0,a0
        rts

| arpeggio: d0 the step (1 or 2), d4 the parameter xy: x, then y semitones above the note at or
| above the channel's period in its finetune's row, B-3 at most; nothing for a period past the
| row's end.
arpeggio:
        subq.w  #1,d0
        bne.s   1f
        lsr.w   #4,d4
1:      and.w   #0x0F,d4
        add.w   d4,d4
        bsr.s   fine_row
        move.w  C_PERIOD(a3),d1
        cmp.w   70(a0),d1
        blt.s   5f
        bsr.s   note_index
        add.w   d4,d2
        cmp.w   #70,d2
        bls.s   4f
        moveq   #70,d2
4:      move.w  (a0,d2.w),C_SHOWN(a3)
5:      rts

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

| wave_step: a0 a wave's speed, depth, position and shape (channel a3's vibrato or tremolo), d2
| a shift -> d0 the wave at the position times the depth, shifted right by d2, negative in the
| period's second half; the position moves on by the speed.
wave_step:
        move.w  4(a0),d1
        moveq   #31,d0
        and.w   d1,d0
        moveq   #3,d5
        and.w   6(a0),d5
        beq.s   3f
        subq.w  #1,d5
        bne.s   2f
        lsl.w   #3,d0                   | ramp down, turning in the period's second half
        move.w  d1,d5
        cmp.w   #6,d2                   | the tremolo's (shift 6) turns where the channel's
        bne.s   6f                      | vibrato is in its second half
        move.w  C_VPOS(a3),d5
6:      cmp.w   #32,d5
        bcs.s   4f
        neg.w   d0
        add.w   #255,d0
        bra.s   4f
2:      move.w  #255,d0                 | square
        bra.s   4f
3:      add.w   d0,d0                   | sine
        lea     vibrato(pc),a1
        move.w  (a1,d0.w),d0
4:      mulu    2(a0),d0
        lsr.l   d2,d0
        cmp.w   #32,d1
        bcs.s   5f
        neg.w   d0
5:      add.w   (a0),d1
        and.w   #63,d1
        move.w  d1,4(a0)
        rts

| tick_effects: ticks 1 and on of the row, R_TICK the tick.
tick_effects:
        lea     R_CHANNELS(a4),a3
        moveq   #0,d7
1:      bsr     clear_tick
        moveq   #0,d3
        move.b  C_EFFECT(a3),d3
        moveq   #0,d4
        move.b  C_PARAM(a3),d4
        move.w  C_PERIOD(a3),d1
        move.w  d3,d0
        add.w   d0,d0
        move.w  tick_table(pc,d0.w),d0
        jsr     tick_table(pc,d0.w)
        lea     C_BYTES(a3),a3
        addq.w  #1,d7
        cmp.w   #4,d7
        bcs.s   1b
        rts

tick_table:
        .irp    e, 0,1,2,3,4,5,6,7,N,N,A,N,N,N,E,N
        .word   tick_\e - tick_table
        .endr

tick_N: rts
tick_0: tst.w   d4                      | arpeggio: the step of the tick, none on 0, 3, ..
        beq.s   tick_N
        moveq   #0,d0
        move.w  R_TICK(a4),d0
        divu    #3,d0
        swap    d0
        tst.w   d0
        beq.s   tick_N
        bra     arpeggio
tick_1: sub.w   d4,d1
        bra     period_floor
tick_2: add.w   d4,d1
        bra     period_ceiling
tick_3: move.w  C_TARGET(a3),d2         | toward the target, never past it, which once
        ble.s   3f                      | reached is no target any more
        cmp.w   d2,d1
        beq.s   6f
        blt.s   1f
        sub.w   C_PSPEED(a3),d1
        cmp.w   d2,d1
        bgt.s   2f
        bra.s   6f
1:      add.w   C_PSPEED(a3),d1
        cmp.w   d2,d1
        blt.s   2f
6:      move.w  d2,d1
        clr.w   C_TARGET(a3)
2:      move.w  d1,C_PERIOD(a3)
        tst.w   C_GLISS(a3)             | glissando: the semitone at or above the pitch
        beq.s   3f
        bsr     fine_row
        move.l  a0,a1
        moveq   #34,d2                  | the entries but the last, else the last
4:      cmp.w   (a1)+,d1
        dbge    d2,4b
        bge.s   5f
        addq.l  #2,a1
5:      move.w  -2(a1),C_SHOWN(a3)
3:      rts
tick_4: lea     C_VSPEED(a3),a0
        moveq   #7,d2
        bsr     wave_step
        move.w  d0,C_BEND(a3)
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
tick_7: lea     C_TSPEED(a3),a0
        moveq   #6,d2
        bsr     wave_step
        move.w  d0,C_TREM(a3)
        move.w  #1,C_TON(a3)
        rts
tick_E: move.w  d4,d0
        lsr.w   #4,d0
        and.w   #0x0F,d4
        cmp.w   #0x9,d0
        beq.s   1f
        cmp.w   R_TICK(a4),d4
        bne.s   3f
        cmp.w   #0xC,d0                 | ECx: silence on tick x
        bne.s   2f
        clr.w   C_VOLUME(a3)
        rts
2:      cmp.w   #0xD,d0                 | EDx: the cell's note on tick x
        bne.s   3f
        move.l  C_CELL(a3),a2
        bsr     cell_decode
        bra     cell_note
1:      tst.w   d4                      | E9x: the note again every x ticks
        beq.s   3f
        moveq   #0,d0
        move.w  R_TICK(a4),d0
        divu    d4,d0
        swap    d0
        tst.w   d0
        bne.s   3f
        bra     note_start
3:      rts

| write_channels: the stopped channels' DMA off, then each channel's start (for a new sound) or
| its queued sound's loop, period (the arpeggio's or the glissando's, else its own with the
| vibrato's bend, 113 at least) and volume (with the tremolo's change, held to 0..64).
write_channels:
        move.w  R_STOP(a4),d0
        beq.s   1f
        move.w  d0,AUD_DMACON(a5)
1:      lea     R_CHANNELS(a4),a3
        lea     AUD_LC(a5),a1
        move.w  R_RESTART(a4),d6
        move.w  R_QUEUE(a4),d5
        moveq   #0,d7
2:      btst    d7,d6
        beq.s   10f
        move.l  C_LC(a3),(a1)
        move.w  C_LEN(a3),AUD_LEN-AUD_LC(a1)
        bra.s   3f
10:     btst    d7,d5
        beq.s   3f
        move.w  C_INSTR(a3),d2
        cmp.w   #31,d2
        bhi.s   11f
        bsr     sample_of
        move.l  S_REPEAT(a0),(a1)
        move.w  S_REPLEN(a0),AUD_LEN-AUD_LC(a1)
        bra.s   3f
11:     move.l  R_SILENT(a4),(a1)       | past the 31 samples: no sound to take
        move.w  #1,AUD_LEN-AUD_LC(a1)
3:      move.w  C_PERIOD(a3),d1
        ble.s   5f
        move.w  C_SHOWN(a3),d0
        bne.s   6f
        move.w  d1,d0
        add.w   C_BEND(a3),d0
6:      cmp.w   #MIN_PERIOD,d0
        bge.s   4f
        move.w  #MIN_PERIOD,d0
4:      move.w  d0,AUD_PER-AUD_LC(a1)
5:      move.w  C_VOLUME(a3),d0
        tst.w   C_TON(a3)
        beq.s   8f
        add.w   C_TREM(a3),d0
        bpl.s   7f
        moveq   #0,d0
7:      cmp.w   #64,d0
        ble.s   8f
        moveq   #64,d0
8:      move.w  d0,AUD_VOL-AUD_LC(a1)
        lea     C_BYTES(a3),a3
        lea     16(a1),a1
        addq.w  #1,d7
        cmp.w   #4,d7
        bcs     2b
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

| ProTracker's period table at each finetune (0 to 7 are +0 to +7, 8 to 15 are -8 to -1), C-1
| to B-3.
periods:
        .word   856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320
        .word   302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113
        .word   850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318
        .word   300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113
        .word   844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316
        .word   298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112
        .word   838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314
        .word   296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111
        .word   832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312
        .word   294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110
        .word   826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309
        .word   292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109
        .word   820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307
        .word   290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109
        .word   814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305
        .word   288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108
        .word   907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339
        .word   320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120
        .word   900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337
        .word   318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119
        .word   894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335
        .word   316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118
        .word   887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332
        .word   314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118
        .word   881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330
        .word   312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117
        .word   875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328
        .word   309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116
        .word   868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325
        .word   307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115
        .word   862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323
        .word   305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114
vibrato:
        .word   0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253
        .word   255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24
