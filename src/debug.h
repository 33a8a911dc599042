// Tweakable debug values read from data/debug.json.
#pragma once
