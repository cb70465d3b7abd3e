// Standard input and output carry audio files: binary on Windows too, before main()
// reads or writes them. (MinGW's binmode.o makes the files the renderer opens binary; the
// C runtime has set up these two in text mode already, where a byte 0x1A ends the input
// and every 0x0A gains a 0x0D.)
#include <fcntl.h>
#include <io.h>

namespace
{
const bool standardStreamsAreBinary = (_setmode (0, _O_BINARY), _setmode (1, _O_BINARY), true);
} // namespace
