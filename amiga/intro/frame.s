| The program's frame wait and the replay's two timer interrupts, shared by the AmigaOS program
| (main.s) and the Linux harness (harness.s), which runs them against a model of the beam and
| of the CIA-B timers. Each provides the hardware's side: the macro BEAM (d0 = VPOSR and VHPOSR
| read as one long word), tick_timer (timer A's count for a tempo) and dma_timer (timer B once).

| E-clock ticks of one tracker tick at tempo 1 (2.5 s), and the wait a channel's DMA needs to
| stop or to start (about 0.56 ms: a word at the slowest period).
        .equ    TICK_PAL, 1773447
        .equ    TICK_NTSC, 1789773
        .equ    DMA_WAIT, 400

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
        .equ    P_MUSIC, V_BYTES + 34   | the module plays
        .equ    P_CLOCK, V_BYTES + 36   | TICK_PAL or TICK_NTSC
        .equ    P_TEMPO, V_BYTES + 40   | the tempo timer A counts
        .equ    P_DMASTEP, V_BYTES + 42 | the starts still to do: 2, 1 or 0
        .equ    P_CIAB, V_BYTES + 44
        .equ    P_PORT, V_BYTES + 48    | a message port (34 bytes)
        .equ    P_AUDIO, V_BYTES + 84   | the audio.device request (68 bytes)
        .equ    P_INTA, V_BYTES + 152   | two interrupts (22 bytes each)
        .equ    P_INTB, V_BYTES + 176
        .equ    P_ALLOC, V_BYTES + 200  | the channels asked for
        .equ    P_REPLAY, V_BYTES + 204
        .equ    P_BYTES, P_REPLAY + R_BYTES

| frame_wait: a4 the variables; returns once a frame, when the beam has reached line P_LINE:
| first it leaves the line and those below it, then it reaches the line. An interrupt can hide
| those few lines below the picture from every read; the beam then reads above the line read
| before it, and that frame's work starts at once, late, the next one's on its line again.
frame_wait:
        movem.l d1-d2,-(sp)
        move.w  P_LINE(a4),d2
1:      bsr.s   beam_line
        cmp.w   d2,d0
        bcc.s   1b
2:      move.w  d0,d1
        bsr.s   beam_line
        cmp.w   d2,d0
        bcc.s   3f
        cmp.w   d1,d0
        bcc.s   2b
3:      movem.l (sp)+,d1-d2
        rts

| beam_line: d0 the beam's line. The long word is two reads: across the step from line 255 to
| 256 it can read line 0 (and 256 from 311 to 0), so two reads in a row must agree.
beam_line:
        move.l  d1,-(sp)
1:      BEAM
        move.l  d0,d1
        BEAM
        lsr.l   #8,d1
        and.w   #0x1FF,d1
        lsr.l   #8,d0
        and.w   #0x1FF,d0
        cmp.w   d0,d1
        bne.s   1b
        move.l  (sp)+,d1
        rts

| music_tick: timer A's interrupt, a1 the variables. One tick; the new notes' channels start
| after timer B, and a new tempo changes timer A's count from its next round.
music_tick:
        movem.l d2-d7/a2-a4,-(sp)
        move.l  a1,a4
        lea     CUSTOM,a5
        lea     P_REPLAY(a4),a2
        exg     a2,a4
        bsr     replay_tick
        exg     a2,a4
        tst.w   d0
        beq.s   1f
        move.w  #2,P_DMASTEP(a4)
        bsr     dma_timer
1:      move.w  P_REPLAY+R_TEMPO(a4),d0
        cmp.w   P_TEMPO(a4),d0
        beq.s   2f
        bsr     tick_timer
2:      movem.l (sp)+,d2-d7/a2-a4
        moveq   #0,d0
        rts

| music_dma: timer B's interrupt, a1 the variables: the new notes' channels started, then,
| once they play, given what follows.
music_dma:
        movem.l d2-d7/a2-a4,-(sp)
        move.l  a1,a4
        lea     CUSTOM,a5
        lea     P_REPLAY(a4),a2
        move.w  P_DMASTEP(a4),d0
        beq.s   2f
        subq.w  #1,d0
        move.w  d0,P_DMASTEP(a4)
        exg     a2,a4
        beq.s   1f
        bsr     replay_dma_on
        exg     a2,a4
        bsr     dma_timer
        bra.s   2f
1:      bsr     replay_loops
        exg     a2,a4
2:      movem.l (sp)+,d2-d7/a2-a4
        moveq   #0,d0
        rts
