/*
 * Declares MyLineEdit as an empty class with no members, included once.
 */
#pragma once

class MyLineEdit
{
};
