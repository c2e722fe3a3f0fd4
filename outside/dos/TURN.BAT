@ECHO OFF
REM One turn of the catalogue cycle in the current directory, for DOS:
REM the archive listing, CATNEXT, its batch file, VOLSCAN, the chain notice,
REM then VOLSTEP once per volume while NMAX.TXT exists.
REM usage: TURN SET    (SET: the tape set the search asks for, into ENTER.TXT)
REM The programs, TAPE and this file must be on the PATH. A program that
REM fails ends the turn; its report is on the screen, ERRORLEVEL is its number.
IF "%1"=="" GOTO USAGE
ECHO %1>ENTER.TXT
DIR TDIR*.TXT >TDIRECT.WRK
CATNEXT
IF ERRORLEVEL 1 GOTO FAILED
CALL CATNEXT2.BAT
IF ERRORLEVEL 1 GOTO FAILED
REM VOLSCAN never removes an old notice: it is put aside to tell a new one.
IF EXIST CHAIN.OLD DEL CHAIN.OLD
IF EXIST CHAIN.TXT REN CHAIN.TXT CHAIN.OLD
VOLSCAN
IF ERRORLEVEL 1 GOTO SCANFAIL
IF EXIST CHAIN.TXT TYPE CHAIN.TXT
IF NOT EXIST CHAIN.TXT IF EXIST CHAIN.OLD REN CHAIN.OLD CHAIN.TXT
IF EXIST CHAIN.OLD DEL CHAIN.OLD
:VOLUME
IF NOT EXIST NMAX.TXT GOTO END
REM The work for one volume: its counter goes into the new directory.
ECHO Volume catalogued in set %1:>>TAPEDIR.TXT
TYPE N.TXT >>TAPEDIR.TXT
VOLSTEP
IF ERRORLEVEL 1 GOTO FAILED
GOTO VOLUME
:USAGE
ECHO usage: TURN SET
GOTO END
:SCANFAIL
IF NOT EXIST CHAIN.TXT IF EXIST CHAIN.OLD REN CHAIN.OLD CHAIN.TXT
IF EXIST CHAIN.OLD DEL CHAIN.OLD
:FAILED
ECHO TURN: the turn stopped at a failed step
:END
