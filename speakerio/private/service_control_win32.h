// The service-control table of zirpa.dll: the real service control manager and CreateFileA.
#pragma once

#include "speakerio/driver_service.h"

namespace speakerio {

const ServiceControl& Win32ServiceControl();

}  // namespace speakerio
