; Processor benchmark workload: a deterministic mix of what Spectrum programs spend their time on:
; table lookups (CRC-32), sorting, 16-bit multiply and divide, block moves, IX/IY records, bit
; twiddling and deep call chains. It loops forever, so a frame never runs out of work, and runs
; with interrupts disabled, so the frame end takes none.
;
; It never stores F (no PUSH AF) and never branches on H, 5 or 3, so two cores that differ only in
; those undocumented flag bits leave the same registers and memory behind.

BUF     equ 0x9000              ; 4 KB of pseudo-random bytes, refilled every pass
CRCTAB  equ 0xA000              ; 256 CRC-32 table entries of 4 bytes
SORTBUF equ 0xA400              ; 1 KB copy of BUF, shell-sorted
RECS    equ 0xA800              ; 128 records of 8 bytes
RESULT  equ 0xAC00
ITER    equ RESULT              ; 32-bit pass counter
CRC     equ RESULT+4            ; CRC-32 of BUF
PRODSUM equ RESULT+8            ; 32-bit sum of products
QUOSUM  equ RESULT+12           ; 16-bit sum of quotients
REMSUM  equ RESULT+14           ; 16-bit remainders, subtracted
RECSUM  equ RESULT+16           ; 16-bit sum over the records
POPSUM  equ RESULT+18           ; 16-bit population count
BCDCNT  equ RESULT+20           ; 4-digit BCD pass counter
FIBRES  equ RESULT+22           ; fib(17)
FOUND   equ RESULT+24           ; where CPIR found the marker byte

        org 0x8000

start:  di
        ld sp,0xFF00
        ld hl,0
        ld (ITER),hl
        ld (ITER+2),hl
        ld (BCDCNT),hl

pass:   call fill
        call mktab
        call crc32
        call moves
        call shsort
        call arith
        call records
        call bitops
        call fibtest
        call count
        jp pass

; --- 32-bit pass counter and a BCD counter (DAA after ADD/ADC) ----------------------------------
count:  ld hl,(ITER)
        inc hl
        ld (ITER),hl
        ld a,h
        or l
        jr nz,cnt1
        ld hl,(ITER+2)
        inc hl
        ld (ITER+2),hl
cnt1:   ld a,(BCDCNT)
        add a,1
        daa
        ld (BCDCNT),a
        ld a,(BCDCNT+1)
        adc a,0
        daa
        ld (BCDCNT+1),a
        ret

; --- BUF := 4096 bytes from a 16-bit Galois LFSR seeded by the pass counter ---------------------
fill:   ld hl,(ITER)
        ld a,h
        xor 0xAC
        ld h,a
        ld a,l
        xor 0xE1
        ld l,a
        or h
        jr nz,fil0
        inc l                   ; the LFSR must not start at 0
fil0:   ld de,BUF
        ld bc,4096
fil1:   srl h
        rr l
        jr nc,fil2
        ld a,h
        xor 0xB4
        ld h,a
fil2:   srl h
        rr l
        jr nc,fil3
        ld a,h
        xor 0xB4
        ld h,a
fil3:   ld a,l
        add a,h
        ld (de),a
        inc de
        dec bc
        ld a,b
        or c
        jr nz,fil1
        ret

; --- CRC-32 table (reflected polynomial 0xEDB88320), bit by bit; crc in D:E:H:L ---------------
mktab:  ld ix,CRCTAB
        ld c,0
mkt1:   ld l,c
        ld h,0
        ld d,h
        ld e,h
        ld b,8
mkt2:   srl d
        rr e
        rr h
        rr l
        jr nc,mkt3
        ld a,d
        xor 0xED
        ld d,a
        ld a,e
        xor 0xB8
        ld e,a
        ld a,h
        xor 0x83
        ld h,a
        ld a,l
        xor 0x20
        ld l,a
mkt3:   djnz mkt2
        ld (ix+0),l
        ld (ix+1),h
        ld (ix+2),e
        ld (ix+3),d
        inc ix
        inc ix
        inc ix
        inc ix
        inc c
        jr nz,mkt1
        ret

; --- CRC-32 of BUF by table; crc in B:E:D:C, data pointer IY, byte count in BC' ----------------
crc32:  ld iy,BUF
        exx
        ld bc,4096
        exx
        ld bc,0xFFFF
        ld d,c
        ld e,c
crcl:   ld a,(iy+0)
        inc iy
        xor c
        ld l,a
        ld h,0
        add hl,hl
        add hl,hl
        push de
        ld de,CRCTAB
        add hl,de
        pop de
        ld a,(hl)
        xor d
        ld c,a
        inc hl
        ld a,(hl)
        xor e
        ld d,a
        inc hl
        ld a,(hl)
        xor b
        ld e,a
        inc hl
        ld b,(hl)
        exx
        dec bc
        ld a,b
        or c
        exx
        jr nz,crcl
        ld hl,CRC
        ld a,c
        cpl
        ld (hl),a
        inc hl
        ld a,d
        cpl
        ld (hl),a
        inc hl
        ld a,e
        cpl
        ld (hl),a
        inc hl
        ld a,b
        cpl
        ld (hl),a
        ret

; --- block moves: LDIR copies, an overlapping LDDR, a CPIR search ------------------------------
moves:  ld hl,BUF
        ld de,SORTBUF
        ld bc,1024
        ldir
        ld hl,BUF+1024
        ld de,RECS
        ld bc,1024
        ldir
        ld hl,BUF+3071          ; shift BUF+2048..3071 up by one byte
        ld de,BUF+3072
        ld bc,1024
        lddr
        ld hl,BUF
        ld bc,4096
        ld a,0x5A
        cpir
        ld (FOUND),hl
        ld hl,BUF               ; and the whole buffer out of the way
        ld de,0xB000
        ld bc,4096
        ldir
        ret

; --- shell sort of SORTBUF (1 KB, unsigned bytes), gaps 364 121 40 13 4 1 ----------------------
shsort: ld ix,gaps
shs1:   ld c,(ix+0)
        ld b,(ix+1)
        ld a,b
        or c
        ret z
        inc ix
        inc ix
        ld iy,SORTBUF
        add iy,bc               ; IY walks a[gap] .. a[n-1]
shs2:   push iy
        pop hl
        ld d,(hl)               ; v := a[i]
shs3:   push hl                 ; p
        or a
        sbc hl,bc               ; q := p - gap
        ld a,h
        cp SORTBUF/256
        jr c,shs5               ; q before the start
        ld a,(hl)
        cp d
        jr c,shs5               ; a[q] < v
        jr z,shs5               ; a[q] = v
        ex (sp),hl
        ld (hl),a               ; a[p] := a[q]
        pop hl                  ; p := q
        jr shs3
shs5:   pop hl
        ld (hl),d
        inc iy
        push iy
        pop hl
        ld a,h
        cp (SORTBUF+1024)/256
        jr nz,shs2
        jr shs1

gaps:   defw 364, 121, 40, 13, 4, 1, 0

; --- 16-bit arithmetic: products and quotients of word pairs from BUF ---------------------------
arith:  ld hl,0
        ld (PRODSUM),hl
        ld (PRODSUM+2),hl
        ld (QUOSUM),hl
        ld (REMSUM),hl
        ld ix,BUF+2048
        xor a                   ; 256 pairs
ar1:    ld (arcnt),a
        ld e,(ix+0)
        ld d,(ix+1)
        ld c,(ix+2)
        ld b,(ix+3)
        call mul16              ; HL := DE * BC
        ld de,(PRODSUM)
        add hl,de
        ld (PRODSUM),hl
        ld hl,(PRODSUM+2)
        ld de,0
        adc hl,de
        ld (PRODSUM+2),hl
        ld c,(ix+0)
        ld b,(ix+1)
        ld e,(ix+2)
        ld a,(ix+3)
        and 0x0F
        or 1                    ; divisor 1..0x0FFF, never 0
        ld d,a
        call div16              ; BC := BC / DE, HL := BC mod DE
        ex de,hl
        ld hl,(REMSUM)
        or a
        sbc hl,de               ; REMSUM counts down
        ld (REMSUM),hl
        ld hl,(QUOSUM)
        add hl,bc
        ld (QUOSUM),hl
        ld de,4
        add ix,de
        ld a,(arcnt)
        dec a
        jr nz,ar1
        ret

arcnt:  defb 0

mul16:  ld hl,0
        ld a,16
mul1:   add hl,hl
        sla c
        rl b
        jr nc,mul2
        add hl,de
mul2:   dec a
        jr nz,mul1
        ret

div16:  ld hl,0
        ld a,16
div1:   sll c
        rl b
        adc hl,hl
        sbc hl,de
        jr nc,div2
        add hl,de
        dec c
div2:   dec a
        jr nz,div1
        ret

; --- IX/IY records: IX walks forwards, IY backwards, 128 records of 8 bytes, eight times --------
records:
        ld hl,0
        ld c,8
rec0:   ld ix,RECS
        ld iy,RECS+1016
        ld b,128
rec1:   ld a,(ix+0)
        add a,(ix+1)
        ld (ix+2),a
        xor (iy+3)
        ld (iy+4),a
        inc (ix+3)
        dec (iy+5)
        bit 0,(ix+4)
        jr z,rec2
        set 7,(ix+5)
        res 1,(iy+6)
rec2:   rlc (ix+6)
        srl (iy+7)
        sla (ix+7)
        rr (iy+1)
        ld e,(ix+0)
        ld d,(ix+1)
        add hl,de
        ld a,ixl
        xor iyh
        ld e,a
        ld d,0
        adc hl,de
        ld de,8
        add ix,de
        ld de,-8
        add iy,de
        djnz rec1
        dec c
        jr nz,rec0
        ld (RECSUM),hl
        ret

; --- bit operations: population count and bit reversal of 512 bytes of BUF ---------------------
bitops: ld hl,BUF+2048
        ld de,0                 ; population count
        ld c,2
bit0:   ld b,0
bit1:   push bc
        ld a,(hl)
        ex af,af'
        ld a,(hl)
        ld b,8
bit2:   rrca
        jr nc,bit3
        inc de
bit3:   djnz bit2
        ex af,af'
        ld b,8                  ; reverse the bits of A into C
bit4:   rla
        rr c
        djnz bit4
        ld (hl),c
        bit 7,c
        jr z,bit5
        res 6,(hl)
        set 0,(hl)
bit5:   rl (hl)
        rrc (hl)
        sra (hl)
        ld a,(hl)
        rlca
        rlca
        rlca
        rlca
        cpl
        ld (hl),a
        inc hl
        pop bc
        djnz bit1
        dec c
        jr nz,bit0
        ld (POPSUM),de
        ret

; --- deep call chains: naive recursive Fibonacci ------------------------------------------------
fibtest:
        ld c,17
        call fib
        ld (FIBRES),hl
        ret

fib:    ld h,0                  ; C = n; HL := fib(n); BC kept
        ld l,c
        ld a,c
        cp 2
        ret c
        push bc
        dec c
        call fib
        push hl
        dec c
        call fib
        pop de
        add hl,de
        pop bc
        ret

        end start
