// The library searched for; each build of it gives its own answer.
extern "C" __attribute__((visibility("default"))) int libraryAnswer()
{
    return MODULE_SEARCH_ANSWER;
}
