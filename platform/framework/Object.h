/*
 * Gives classes derived from CObject an identity at run time, through one static record per class
 * that points to its base's record. The DECLARE_ macros declare the record and the GetRuntimeClass
 * override inside the class, and the matching IMPLEMENT_ macros define them in one source file.
 * IsKindOf gets the record of the object's actual class through the virtual call and follows the
 * base links from there.
 */
#pragma once

// CObject and the run-time class record: a class's name, its base's record,
// its schema and a factory, so that the framework can create documents,
// frames and views from their records.

#include "framework/Types.h"

class CObject;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    // Null in the records IMPLEMENT_DYNAMIC makes. The factories of IMPLEMENT_DYNCREATE use new
    // and keep no pointer, so the caller takes over the object.
    CObject* (*m_pfnCreateObject)();
    // Null in CObject's record, which ends the walk up the bases.
    const CRuntimeClass* m_pBaseClass;

    // Creates an object of the class; null for a class without a factory.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

class CObject {
public:
    // Virtual, so that an object from a factory can be deleted through its CObject pointer.
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;

public:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// RUNTIME_CLASS(CObject) becomes &CObject::classCObject, which is why each record's name repeats
// the class name.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// Leaves the access at public, so members declared after it need their own specifier.
#define DECLARE_DYNAMIC(class_name)                                                                                    \
public:                                                                                                                \
    static const CRuntimeClass class##class_name;                                                                      \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                                  \
    DECLARE_DYNAMIC(class_name)                                                                                        \
    static CObject* CreateObject();

// IsKindOf believes base_class_name, not the C++ inheritance: naming a more distant base would
// leave the classes between out of the chain.
#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                                           \
    const CRuntimeClass class_name::class##class_name                                                                  \
        = { #class_name, sizeof(class_name), wSchema, pfnNew, RUNTIME_CLASS(base_class_name) };                        \
    const CRuntimeClass* class_name::GetRuntimeClass() const                                                           \
    {                                                                                                                  \
        return RUNTIME_CLASS(class_name);                                                                              \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                                 \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

// The class needs a default constructor; a protected one will do, as CreateObject is a member.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                               \
    CObject* class_name::CreateObject()                                                                                \
    {                                                                                                                  \
        return new class_name;                                                                                         \
    }                                                                                                                  \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)
