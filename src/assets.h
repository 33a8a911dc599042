// The asset catalogue: images, models and walk animations loaded at start-up.
#pragma once
