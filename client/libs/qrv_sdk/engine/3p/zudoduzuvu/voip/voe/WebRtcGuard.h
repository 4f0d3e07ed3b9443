// Included by every header of ours that wraps the media engine's
// headers. The packaged engine is built with its debug checks on, and several
// of its classes change layout with NDEBUG: code built with NDEBUG would
// disagree with the library about object sizes and corrupt memory silently.
#pragma once

#ifdef NDEBUG
#error "The media engine's headers must be compiled without NDEBUG (its class layouts depend on it)"
#endif
