// A fault made on purpose, for the tests of pxhost's fault report: with
// PXHOST_TEST_FAULT=host pxhost faults in its own code, =system inside a
// system DLL that it calls, =thread inside a system DLL on a thread of its
// own (as a reader thread would in a file-reading library). The file host
// makes it at the plug-in's first progress report. Windows build only.
#pragma once

// Reads PXHOST_TEST_FAULT, at the start of a run.
void ReadTestFault();

// Faults as PXHOST_TEST_FAULT said; nothing when it was not set.
void MakeTestFault();
