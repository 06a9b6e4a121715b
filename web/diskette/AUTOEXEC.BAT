@ECHO OFF
CLS
A:\ZANTU\TOLVAK
A:\ZANTU\ZANTU /D
ECHO.
ECHO Press Ctrl+Space to pop up ZANTU over this prompt.
