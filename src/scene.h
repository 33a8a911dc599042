// The scene interface that GameManager drives.
#pragma once
