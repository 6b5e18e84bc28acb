// A helper loose in platform/, beside the interface, rather than in a folder of its role.
#pragma once
