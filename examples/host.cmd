@echo off
rem A minimal host: runs one request the way a host system does and shows the
rem reply.
rem   host.cmd RECIPIENT SAYING-FILE     e.g.  host.cmd N1 Q.TXT
rem The request runs in the current folder, which holds QUIPDEX.LIN and
rem ERROR.LOG. The program is quipdex.exe beside this file, or the one that the
rem variable QUIPDEX names. Standard output carries the reply and nothing else.
rem The program reports a failure on its standard output; that goes to a file
rem here and from there to this script's standard error, and the script then
rem ends with status 1 and shows no reply, not even a part of one.
rem The program runs in a console of its own, a minimised window for the moment
rem of the run: its screen report of a failure clears that console, not the
rem window that this script runs in. With standard input from NUL and standard
rem output to the file it never waits for a key.
if "%~1"==":run" goto run
setlocal
if "%~2"=="" goto usage
if not "%~3"=="" goto usage
set "quipdex=%QUIPDEX%"
if not defined quipdex set "quipdex=%~dp0quipdex.exe"
set "reply=%~1.OUT"
if "%~1"=="" set "reply=LO.OUT"
set "report=%TEMP%\quipdex-report-%RANDOM%%RANDOM%.txt"

rem The words as they are: quotation marks would be part of the command text.
rem The new console runs this script again, at :run below, and finds the
rem request in the environment: start would not pass quotation marks on as
rem they are.
set "quipdexRequest=@%~1 *%~2"
start "quipdex" /wait /min cmd /d /c call "%~f0" :run
set status=%ERRORLEVEL%
for %%R in ("%report%") do set "reportSize=%%~zR"
if not "%reportSize%"=="0" (
  type "%report%" 1>&2
  del "%report%"
  if exist "%reply%" del "%reply%" 2>nul
  exit /b 1
)
del "%report%"
if not "%status%"=="0" (
  >&2 echo quipdex ended with status %status%
  exit /b 1
)
if not exist "%reply%" (
  >&2 echo no reply; see ERROR.LOG
  exit /b 1
)
type "%reply%"
del "%reply%"
exit /b 0

:usage
>&2 echo usage: host.cmd RECIPIENT SAYING-FILE
exit /b 2

rem In the program's own console: the run, and its status as this console's.
:run
"%quipdex%" %quipdexRequest% < NUL > "%report%" 2>&1
exit %ERRORLEVEL%
