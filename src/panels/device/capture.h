// The session's device, taken from its graphics binding by the API that binding names.
#pragma once

#include "layer/xr.h"

// The first binding of an API the overlay is built on, in the order the APIs are listed:
// `taken` once its API has captured the device, `refused` when it could not (its line said
// why), `none` when the chain holds no such binding. What an earlier session's set-up left on a
// device is given back first.
enum class Capture { taken, refused, none };
Capture captureDevice(const XrSessionCreateInfo* createInfo);
