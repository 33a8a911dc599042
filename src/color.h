// RGB colours, team colours, mixing and HSV conversion.
#pragma once
