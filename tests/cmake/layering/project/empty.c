/* Defines one global integer, so this C translation unit is not empty. */
int layering_fixture;
