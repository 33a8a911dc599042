// Maps: the JSON map format, map items and the queries over them.
#pragma once
