#pragma once

// True when the host process's executable path contains "iracing" in any letter case.
bool checkHostProcess();
