// The audio manager: music, cached samples, positional and event sounds, the listener.
#pragma once
