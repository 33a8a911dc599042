// The registry of the client's four scenes.
#pragma once
