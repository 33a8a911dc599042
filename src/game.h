// The game scene: the client side of a match.
#pragma once
