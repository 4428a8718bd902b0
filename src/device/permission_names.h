// The runtime permissions the hub asks for, by the platform's own names (one list, the platform's).
#pragma once

#include "platform/permissions/permission_names.h"

namespace permission_names = qm::permission_names;
