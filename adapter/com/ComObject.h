#pragma once
// A compact class library for the server's COM objects: reference counting tied to the
// module's lock count, interface tables for QueryInterface, aggregation, and IDispatch answered
// from the module's type library. No C++ exception may cross a COM boundary: every entry that
// can allocate goes through guard().

#include "ComModule.h"

#include <new>
#include <type_traits>
#include <utility>

namespace com {

// Impl frees itself when it declares void freeWhenOut(void (*freeNow)(Impl*)): its last Release
// calls it instead of freeing, and Impl calls freeNow, at once or later, on the releasing thread.
template <class Impl, class = void>
struct FreesItself : std::false_type
{};
template <class Impl>
struct FreesItself<Impl, std::void_t<decltype(std::declval<Impl&>().freeWhenOut(
                             static_cast<void (*)(Impl*)>(nullptr)))>> : std::true_type
{};

// One row of an object's interface table: the identifier and how to reach the interface from
// the object.
struct InterfaceEntry
{
    const IID* iid;
    void* (*cast)(void* object);
};

template <class Object, class Interface>
void* castTo(void* object)
{
    return static_cast<Interface*>(static_cast<Object*>(object));
}

// A row answering iid with Interface of Object (Interface may be a base that stands for
// another identifier, as IDispatch does for a dual interface).
template <class Object, class Interface>
constexpr InterfaceEntry entry(const IID& iid)
{
    return InterfaceEntry{&iid, &castTo<Object, Interface>};
}

// Runs body and turns what it throws into an HRESULT.
template <class Body>
HRESULT guard(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// ComObject<Impl>: the creatable form of a class. Impl derives from its interfaces, leaves
// IUnknown's three methods to this template and declares
//     static const InterfaceEntry* interfaces();   // ended by a row whose iid is null
// When created under an outer object, every interface delegates IUnknown to the outer one and
// only the inner unknown (handed to the outer object at creation) counts this object.
template <class Impl>
class ComObject final : public Impl
{
public:
    static HRESULT create(IUnknown* outer, REFIID iid, void** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer && !IsEqualIID(iid, IID_IUnknown))
            return CLASS_E_NOAGGREGATION;
        return guard([&] {
            auto* object = new ComObject(outer);
            object->inner_.AddRef();
            const HRESULT hr = object->inner_.QueryInterface(iid, out);
            object->inner_.Release();
            return hr;
        });
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return outer_->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

private:
    struct Inner : IUnknown
    {
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override
        {
            if (!out)
                return E_POINTER;
            *out = nullptr;
            if (IsEqualIID(iid, IID_IUnknown)) {
                *out = static_cast<IUnknown*>(this);
            } else {
                for (const InterfaceEntry* e = Impl::interfaces(); e->iid; ++e) {
                    if (IsEqualIID(iid, *e->iid)) {
                        *out = e->cast(owner);
                        break;
                    }
                }
            }
            if (!*out)
                return E_NOINTERFACE;
            static_cast<IUnknown*>(*out)->AddRef();
            return S_OK;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
        STDMETHODIMP_(ULONG) Release() override
        {
            const ULONG left = InterlockedDecrement(&refs);
            if (left == 0) {
                if constexpr (FreesItself<Impl>::value)
                    owner->freeWhenOut(&ComObject::freeObject);
                else
                    freeObject(owner);
            }
            return left;
        }

        ComObject* owner;
        volatile LONG refs = 0;
    };

    explicit ComObject(IUnknown* outer) : outer_(outer ? outer : &inner_)
    {
        inner_.owner = this;
        Module::current().lock();
    }
    ~ComObject() = default;

    static void freeObject(Impl* object)
    {
        delete static_cast<ComObject*>(object);
        // Only once Impl's destructor has returned: what it ends (an add-in's host frees unused
        // libraries) must find this library still held.
        Module::current().unlock();
    }

    Inner inner_;
    IUnknown* outer_;
};

// IDispatch of an object whose dispatch interface Dual (a dual interface of the type library,
// or an interface whose table begins like it) is answered with the type information of the
// type library's interface TypeIid.
template <class Dual, const IID* TypeIid>
class DispatchImpl : public Dual
{
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }

    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        return Module::current().typeInfo(*TypeIid, out);
    }

    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (!IsEqualIID(iid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = Module::current().typeInfo(*TypeIid, &info);
        if (SUCCEEDED(hr)) {
            hr = DispGetIDsOfNames(info, names, count, ids);
            info->Release();
        }
        return hr;
    }

    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override
    {
        if (!IsEqualIID(iid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* info = nullptr;
        HRESULT hr = Module::current().typeInfo(*TypeIid, &info);
        if (SUCCEEDED(hr)) {
            hr = DispInvoke(static_cast<Dual*>(this), info, id, flags, params, result, exception, argError);
            info->Release();
        }
        return hr;
    }
};

// The class factory of one class: creatable and aggregatable. Each reference handed out holds
// the module, as do LockServer locks.
template <class Impl>
class ClassFactory final : public IClassFactory
{
public:
    static HRESULT create(REFIID iid, void** out)
    {
        return guard([&] {
            auto* factory = new ClassFactory;
            factory->AddRef();
            const HRESULT hr = factory->QueryInterface(iid, out);
            factory->Release();
            return hr;
        });
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return left;
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        return ComObject<Impl>::create(outer, iid, out);
    }

    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            Module::current().lock();
        else
            Module::current().unlock();
        return S_OK;
    }

private:
    ClassFactory() { Module::current().lock(); }
    ~ClassFactory() { Module::current().unlock(); }

    volatile LONG refs_ = 0;
};

} // namespace com
