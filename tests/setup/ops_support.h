#pragma once
// Every helper of the setup operation tests in one include.

#include "setup/ops_captured_output.h"
#include "setup/ops_files.h"
#include "setup/ops_private_mounts.h"
#include "setup/ops_shellcheck.h"
#include "setup/ops_step_events.h"
