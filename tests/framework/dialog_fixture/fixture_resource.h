/* Control identifiers of the fixture dialog. */
#pragma once

#define FIXTURE_LOW_EDIT 101
#define FIXTURE_HIGH_EDIT 102
#define FIXTURE_FIRST_RADIO 103
#define FIXTURE_SECOND_RADIO 104
#define FIXTURE_COLOUR_BUTTON 105
#define FIXTURE_LOW_SPIN 111
#define FIXTURE_HIGH_SPIN 112
