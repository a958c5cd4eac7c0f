#pragma once
// The type ids of the twelve kinds of persisted values, looked up in the
// main module once it is built.
struct lmScriptTypeList {
    int boolType = 0;
    int intType = 0;
    int uintType = 0;
    int floatType = 0;
    int stringType = 0;
    int vec2Type = 0;
    int arrayBoolType = 0;
    int arrayIntType = 0;
    int arrayUintType = 0;
    int arrayFloatType = 0;
    int arrayStringType = 0;
    int arrayVec2Type = 0;
};
