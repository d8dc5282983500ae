#pragma once

// Every service of the POSIX backend at once, for the files that still ask
// for them together; new code includes the header of the service it uses.

#include "dos/errno_table.h"
#include "dos/posix_devices.h"
#include "dos/posix_fs.h"
#include "dos/posix_host.h"
#include "dos/posix_main.h"
#include "dos/posix_process.h"
#include "dos/posix_session.h"
#include "dos/terminal_mirror.h"
