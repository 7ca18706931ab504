// The Windows desktop under the window publisher: its windows, what they say of themselves, and
// their pictures, taken on a thread of their own so that a window that does not answer never
// holds the publisher.
#pragma once

#include <memory>

#include "publisher.h"

namespace window_publisher {

std::unique_ptr<Desktop> windowsDesktop();

} // namespace window_publisher
