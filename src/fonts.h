// Text drawing with the one game font.
#pragma once
