@echo off
rem Double-click this file to save pages that read without a network: it runs
rem the wxsave.exe beside it with --offline, in this folder, where the files
rem go, and keeps the window open at the end. Links given to it (on a
rem command line) are passed on.
setlocal
pushd "%~dp0"
"%~dp0wxsave.exe" --offline %*
set wxsave_status=%errorlevel%
popd
echo.
pause
exit /b %wxsave_status%
