// The audio engine: OpenAL device, streaming thread, sounds, samples and decoders.
#pragma once
