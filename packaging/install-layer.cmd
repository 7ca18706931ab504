@echo off
rem Registers Tidewright VR with the OpenXR loader as an implicit API layer, from the folder
rem this script is in. For all users by default (administrator rights needed), or with /user
rem for the current account only. Older registrations of Tidewright VR are removed; other
rem layers are left alone.
setlocal EnableExtensions

set "SCOPE=HKLM"
if /i "%~1"=="/user" set "SCOPE=HKCU"
set "KEY=%SCOPE%\SOFTWARE\Khronos\OpenXR\1\ApiLayers\Implicit"
set "MANIFEST=%~dp0Tidewright_VR.json"

if not exist "%MANIFEST%" (
    echo Tidewright_VR.json was not found next to this script: "%MANIFEST%"
    exit /b 1
)

for /f "delims=" %%L in ('reg query "%KEY%" 2^>nul') do call :removeIfStale "%%L"
reg add "%KEY%" /v "%MANIFEST%" /t REG_DWORD /d 0 /f >nul 2>&1
if errorlevel 1 goto refused
echo Tidewright VR is registered: %MANIFEST%
echo under %KEY%
rem Outside a parenthesised block: "Program Files (x86)" would end it early.
set "HERE=%~dp0"
call set "OUTSIDE=%%HERE:%ProgramFiles%\=%%"
if /i not "%OUTSIDE%"=="%HERE%" goto placed
echo Note: this folder is not under "%ProgramFiles%". Sandboxed Store apps, such as
echo OpenXR Tools for Windows Mixed Reality, cannot load a layer from it. To let them,
echo move the folder to "%ProgramFiles%\Tidewright VR" and run install-layer.cmd there.
:placed
if /i "%SCOPE%"=="HKCU" (
    echo Note: the OpenXR loader ignores registrations for one account in a program that runs
    echo as administrator. If iRacing runs as administrator, it will not see this one: run
    echo install-layer.cmd without /user, as administrator, instead.
)
exit /b 0

:refused
if /i "%SCOPE%"=="HKLM" (
    echo Registering the layer for all users needs administrator rights.
    echo Right-click install-layer.cmd and choose "Run as administrator",
    echo or run "install-layer.cmd /user" to register it for your account only.
) else (
    echo Could not write to %KEY%.
)
exit /b 1

rem One line of "reg query": four blanks, the value's name, four blanks, REG_DWORD, its data.
rem A name that ends in our manifest's file name but is not this copy's is an older copy.
:removeIfStale
set "LINE=%~1"
set "LINE=%LINE:    REG_DWORD=|%"
for /f "tokens=1 delims=|" %%N in ("%LINE%") do set "NAME=%%N"
set "NAME=%NAME:~4%"
if /i not "%NAME:~-18%"=="Tidewright_VR.json" exit /b 0
if /i "%NAME%"=="%MANIFEST%" exit /b 0
reg delete "%KEY%" /v "%NAME%" /f >nul 2>&1 && echo Removed an older copy: %NAME%
exit /b 0
