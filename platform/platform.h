// Every platform service at once, for code that uses several; prefer the
// header of the service used.
#pragma once

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/stamps.h"
#include "platform/text.h"
#include "platform/text_file.h"
