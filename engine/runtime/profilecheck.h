#pragma once

#include <string>
#include <vector>

class Object;
class objType;

// Holds a settings file up against the classes that read it. A binary file
// stores every name once and refers to it everywhere, so one flipped bit in
// a name can hide a value in every group; the object reader passes over what
// it does not know and keeps its defaults for what is missing, which would
// reset a player's progress without a word.
class ProfileCheck {
public:
    // A property flag: the value came after the first settings files were
    // written, so an older file may lack it.
    enum { NEWER = 0x100 };

    // Compares the settings file at path with the object just loaded from it:
    // values and groups its classes do not know, stored values or child
    // records that every written file holds but this one lacks, names the
    // file holds twice. Values under a name held twice cannot be told apart
    // and take a new object's values. → each problem found, described; none
    // for a whole file or one in the text form, which the game never writes.
    static std::vector<std::string> s_check(const char* path, Object* loaded);

    // Mends the class names of a settings file just read, partly: a top
    // group whose class name was damaged (it names no class, or is no name)
    // takes the one class derived from base that knows every value and
    // group it holds; a record under it whose class name was damaged takes
    // the class of the one record a new object of the top class has, the
    // file lacks, and that reads what it holds; a group of values whose name
    // was damaged takes the name of the one such group its object lacks that
    // knows what it holds; a group under the name of another group of its
    // object, of a record's class or of another object of its class is known
    // again by what it holds and where it stands, and a record no new object
    // holds (a report still to be sent) by the one class that reads it. The
    // document is told, so the object reader makes them. → what was mended,
    // described.
    static std::vector<std::string> s_mendClassNames(const char* path, const objType* base);
};
