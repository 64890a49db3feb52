1 REM Zelvo disk menu for boot
10 RANDOMIZE USR 15619: REM :\{0xCF}
20 INPUT "Run which file? "; LINE a$: IF a$="" THEN GO TO 10
30 RANDOMIZE USR 15619: REM :\{0xF7}a$
40 GO TO 10
