// The five tools a character carries, with their ammunition and delays.
#pragma once
