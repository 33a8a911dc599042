// The editor camera shared by both content editors.
#pragma once
