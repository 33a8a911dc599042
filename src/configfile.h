// The client's config.txt: settings, key bindings and key names.
#pragma once
