; The disk menu's machine code, called from BootMenu.bas with RANDOMIZE USR: it reads the TR-DOS
; catalogue, lists the files numbered, finds the file a typed name means and runs a CODE file. BASIC
; reaches it through the labels below (the build puts their values into the BASIC text).
; TR-DOS's routines are called from RAM, so that its ROM pages out again when they return.
        org 64000
codeOrigin:

catalogue   equ 61000           ; the catalogue's 128 entries of 16 bytes, as read from track 0
trdos       equ 0x3D13          ; TR-DOS's entry for machine code, function in C
readSectors equ 5               ; B sectors from track D, sector E to HL
chanOpen    equ 0x1601
scrCt       equ 23692           ; SCR-CT: lines left before "scroll?"

; Reads the eight catalogue sectors.
readcat:
        ld hl, catalogue
        ld de, 0
        ld bc, 8 * 256 + readSectors
        call trdos
        ret

; Prints the files two a line as "  1 name    <T>", leaving out deleted files and the menu itself;
; index gets each listed file's entry number and count how many there are. The screen never stops
; to ask "scroll?": the answer's first key would go to it.
list:
        ld a, 2
        call chanOpen
        xor a
        ld (count), a
        ld (entry), a
listNext:
        ld a, (entry)
        cp 128
        ret nc
        call entryAddress
        ld a, (hl)
        or a
        ret z                   ; the end of the catalogue
        dec a
        jr z, listSkip          ; a deleted file
        push hl
        ld de, menuEntry
        ld b, 9
        call same
        pop hl
        jr z, listSkip
        ld a, (count)
        inc a
        ld (count), a
        ld e, a
        ld d, 0
        push hl
        ld hl, index - 1
        add hl, de
        ld a, (entry)
        ld (hl), a
        ld a, 255
        ld (scrCt), a
        ld a, (count)
        call printNumber
        ld a, ' '
        call print
        pop hl
        ld b, 8
listName:
        ld a, (hl)
        call print
        inc hl
        djnz listName
        ld a, '<'
        call print
        ld a, (hl)
        call print
        ld a, '>'
        call print
        ld a, 6                 ; PRINT's comma: the next half line
        rst 0x10
listSkip:
        ld hl, entry
        inc (hl)
        jr listNext

; Finds the listed file the eight bytes at pattern name: the first of exactly that name, else the
; only one whose name differs from it in case alone. found: its number, 0 for none; matches: how
; many differ in case alone.
find:
        ld hl, pattern
        ld de, upperPattern
        ld b, 8
findUpper:
        ld a, (hl)
        call upper
        ld (de), a
        inc hl
        inc de
        djnz findUpper
        xor a
        ld (found), a
        ld (matches), a
        ld c, a                 ; the pass: 0 exact, 1 either case
findPass:
        ld a, (count)
        or a
        ret z
        ld b, a                 ; from the last file down, so the first match is kept
findFile:
        push bc
        ld a, b
        call listedAddress
        ld de, pattern
        bit 0, c
        jr z, findSame
        ld de, upperPattern
findSame:
        ld b, 8
findChar:
        ld a, (hl)
        bit 0, c
        call nz, upper
        ex de, hl
        cp (hl)
        ex de, hl
        jr nz, findDiffer
        inc hl
        inc de
        djnz findChar
        pop bc
        ld a, b
        ld (found), a
        bit 0, c
        jr z, findNext
        ld hl, matches
        inc (hl)
        jr findNext
findDiffer:
        pop bc
findNext:
        djnz findFile
        ld a, (found)
        or a
        jr nz, findDone
        bit 0, c
        ret nz
        inc c
        jr findPass
findDone:
        bit 0, c
        ret z
        ld a, (matches)
        cp 2
        ret c
        xor a                   ; several names fit: none is guessed
        ld (found), a
        ret

; Loads listed file chosen at its start address and runs it from there, on a stack just below the
; program (the 64 bytes the menu keeps free under a start). The whole sectors are read by TR-DOS,
; which comes back to the start as to its caller. A last sector the file fills only in part is read
; first into a buffer clear of the file and of that stack, and only the file's bytes of it go into
; place, so nothing past the file's length is written; this runs from a copy of the copier code
; beside the buffer, since the file may cover the menu itself.
runCode:
        ld a, (chosen)
        call listedAddress
        push hl
        pop ix
        ld l, (ix + 9)
        ld h, (ix + 10)
        ld (loadStart), hl
        ld l, (ix + 11)
        ld h, (ix + 12)
        ld (loadLength), hl
        ld e, (ix + 14)
        ld d, (ix + 15)
        ld (firstSector), de
        ld c, (ix + 11)         ; the bytes of a last sector in part
        ld b, (ix + 12)         ; the whole sectors
        ld a, (ix + 13)         ; the sectors the file has on the disk
        cp b
        jr c, fewerSectors      ; a length past the sectors: what the disk holds
        jr z, wholeSectors
        ld a, c
        or a
        jr z, wholeSectors
        ld a, b
        ld (wholeCount), a
        ld a, c
        ld (partBytes), a
        ld hl, copierSpots
        ld b, 2
spotNext:
        ld e, (hl)
        inc hl
        ld d, (hl)
        inc hl
        push hl
        push bc
        call spotFree
        pop bc
        pop hl
        jr nc, spotFound
        djnz spotNext
        ; No room anywhere: a file this long covers TR-DOS's own variables, so read the sector whole.
        ld a, (wholeCount)
        inc a
        ld b, a
        jr wholeSectors
fewerSectors:
        ld b, a
; B whole sectors from firstSector to loadStart, then the program.
wholeSectors:
        ld hl, (loadStart)
        ld de, (firstSector)
        ld c, readSectors
        ld sp, hl
        push hl
        ld a, b
        or a
        jp nz, trdos
        ret

; NC when the copier and its buffer at DE stand clear of the file and of the stack below it; DE kept.
spotFree:
        push de
        ld hl, (loadStart)
        ld bc, 64
        or a
        sbc hl, bc              ; the stack's foot
        ex de, hl
        ld bc, copierEnd - copier + 256
        add hl, bc
        ex de, hl               ; HL: the stack's foot, DE: the spot's end
        or a
        sbc hl, de              ; NC: the spot ends below the stack
        pop de
        ret nc
        push de
        ld hl, (loadStart)
        ld bc, (loadLength)
        add hl, bc              ; the file's end; a carry: it reaches the top of memory
        ex de, hl               ; HL: the spot, DE: the file's end
        jr c, spotTaken
        or a
        sbc hl, de              ; NC: the spot starts past the file
spotTaken:
        pop de
        ret

; The copier goes to DE with its buffer behind it; its operands are filled in and it runs.
spotFound:
        push de
        ld hl, copier
        ld bc, copierEnd - copier
        ldir                    ; DE: the buffer
        pop ix
        ld (ix + cBuffer - copier), e
        ld (ix + cBuffer - copier + 1), d
        ld (ix + cFrom - copier), e
        ld (ix + cFrom - copier + 1), d
        ld hl, (loadStart)
        ld (ix + cStart - copier), l
        ld (ix + cStart - copier + 1), h
        ld a, (wholeCount)
        ld (ix + cCount - copier + 1), a
        add a, h
        ld (ix + cTo - copier), l
        ld (ix + cTo - copier + 1), a
        ld a, (partBytes)
        ld (ix + cPart - copier), a
        ld (ix + cPart - copier + 1), 0
        ld de, (firstSector)
        ld (ix + cFirst - copier), e
        ld (ix + cFirst - copier + 1), d
        ; The last sector's place: sixteen sectors a track, wholeCount on from the first.
        ld l, d
        ld h, 0
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        ld d, 0
        add hl, de
        ld a, (wholeCount)
        ld e, a
        add hl, de
        ld a, l
        and 15
        ld (ix + cLast - copier), a
        ld b, 4
lastTrack:
        srl h
        rr l
        djnz lastTrack
        ld (ix + cLast - copier + 1), l
        ; With no whole sector the copier goes straight to the program.
        ld hl, trdos
        ld a, (wholeCount)
        or a
        jr nz, copierJump
        ld hl, (loadStart)
copierJump:
        ld (ix + cJump - copier), l
        ld (ix + cJump - copier + 1), h
        ld hl, (loadStart)
        ld sp, hl
        push hl
        jp (ix)

copierSpots:
        defw catalogue + 8 * 256    ; the menu's own room between the catalogue and its code
        defw 16384                  ; the top of the screen

; Runs wherever it is copied, with the zeros filled in: the last sector into the buffer, its part
; into place, then the whole sectors.
copier:
        ld hl, 0
cBuffer equ $ - 2
        ld de, 0
cLast   equ $ - 2
        ld bc, 256 + readSectors
        call trdos
        ld hl, 0
cFrom   equ $ - 2
        ld de, 0
cTo     equ $ - 2
        ld bc, 0
cPart   equ $ - 2
        ldir
        ld hl, 0
cStart  equ $ - 2
        ld de, 0
cFirst  equ $ - 2
        ld bc, readSectors
cCount  equ $ - 2
        jp 0
cJump   equ $ - 2
copierEnd:

; HL: the catalogue entry of listed file A.
listedAddress:
        ld e, a
        ld d, 0
        ld hl, index - 1
        add hl, de
        ld a, (hl)
; HL: catalogue entry A.
entryAddress:
        ld l, a
        ld h, 0
        add hl, hl
        add hl, hl
        add hl, hl
        add hl, hl
        ld de, catalogue
        add hl, de
        ret

; Z when the B bytes at HL and DE are the same.
same:
        ld a, (de)
        cp (hl)
        ret nz
        inc hl
        inc de
        djnz same
        ret

upper:
        cp 'a'
        ret c
        cp 'z' + 1
        ret nc
        sub 32
        ret

; Prints A three characters wide.
printNumber:
        ld c, ' '
        ld b, 100
        call printDigit
        ld b, 10
        call printDigit
        add a, '0'
        jr print
; Prints the digit of A / B (C while it is a leading zero); A becomes the remainder.
printDigit:
        ld d, '0' - 1
digitCount:
        inc d
        sub b
        jr nc, digitCount
        add a, b
        ld e, a
        ld a, d
        cp '0'
        jr nz, digitShown
        ld a, c
        jr digitPrint
digitShown:
        ld c, '0'
digitPrint:
        call print
        ld a, e
        ret

; Prints the character A, a '?' for a code the screen does not show; keeps every register.
print:
        push af
        push bc
        push de
        push hl
        cp 32
        jr c, printOdd
        cp 127
        jr c, printShown
printOdd:
        ld a, '?'
printShown:
        rst 0x10
        pop hl
        pop de
        pop bc
        pop af
        ret

menuEntry:
        defm "boot    B"

count        equ $
entry        equ count + 1
found        equ entry + 1
matches      equ found + 1
chosen       equ matches + 1
pattern      equ chosen + 1
upperPattern equ pattern + 8
index        equ upperPattern + 8
loadStart    equ index + 128
loadLength   equ loadStart + 2
firstSector  equ loadLength + 2
wholeCount   equ firstSector + 2
partBytes    equ wholeCount + 1
        end
