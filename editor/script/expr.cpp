// Expression evaluation while parsing: push every token on the operand stack,
// then reduce by priority; also declarators and initialisers.
#include "script_internal.h"

#include <cstdlib>
#include <string>
#include <vector>

// Turns the text of expressions and declarators into items on the context's operand stack and
// reduces them to one item. expression pushes values, names, casts and operators from left to
// right, calling itself for groups, arguments and indexes; reduce then has reduce_window pick
// operations by priority. typedef_expr works the same way for declarators, with my_typedef_reduce
// collecting type steps behind the declared name. Both note the stack count on entry: on failure
// they cut the stack back to it, and on success they leave one item above it, or none when execute
// is zero.
long ScriptStepBudget = 0;

// Returns false when the run must end. A budget of zero or less means no limit. With a budget of
// 3, two calls return true (3 to 2, 2 to 1); the third reaches 0, reports and sets the budget back
// to 1, so that later calls fail as well.
bool script_step(_myscript* ctx)
{
    if (MemoryRun::takeExceeded()) {
        // a loop or call over the memory budget ends the run
        script_memory_message(ctx);
        return false;
    }
    if (ScriptStepBudget <= 0) return true;
    if (--ScriptStepBudget > 0) return true;
    ScriptStepBudget = 1; // stays exhausted
    myscript_message(ctx, "%s%s", PREFIX, "step limit reached");
    return false;
}

namespace {

// Counts one nesting level for as long as the object lives. The constructor counts up even when it
// refuses the level, because the destructor counts down in either case; this keeps the early
// returns of its users balanced.
struct Nest {
    _myscript* ctx;
    bool ok;
    explicit Nest(_myscript* c) : ctx(c), ok(++c->nesting <= MY_MAX_NESTING)
    {
        if (!ok) myscript_message(ctx, "%s%s", PREFIX, "nesting level is too much");
    }
    ~Nest() { --ctx->nesting; }
};

// Reads the token at p, which must be the closing one; null (and the message) otherwise.
char* expectClose(char* p, int closing, const char* missing, _myscript* ctx, int* line)
{
    int k;
    LexVal v;
    char* after = lexem_get(p, &k, &v, line);
    // A string token comes with a block of its own, which has to be freed here because nobody will
    // take it over.
    if (k == LX_STRING) MyFree(v.s);
    if (k != closing) {
        myscript_message(ctx, "%s%s (%s %d)", PREFIX, missing, "line", *line);
        return nullptr;
    }
    return after;
}

// Reads the token at p without consuming it (a string literal's block is freed).
int peek(char* p, LexVal* v = nullptr, char** after = nullptr)
{
    int kind;
    LexVal tmp;
    // A line counter of its own: the caller's counter moves only when the token is really read, so
    // no line break is counted twice.
    int line = 0;
    char* q = lexem_get(p, &kind, &tmp, &line);
    if (kind == LX_STRING) MyFree(tmp.s);
    // For a string literal the block behind v->s is already freed, so the caller may use only the
    // kind.
    if (v) *v = tmp;
    if (after) *after = q;
    return kind;
}

// A cast item carries a type instead of an operator code, so it is given OP_CAST to have a
// priority to compare.
int opCode(const _mystackitem& it) { return it.kind == IK_CAST ? OP_CAST : it.value.i; }

void truncateTo(_myscript* ctx, int level) { stack_truncate(ctx, level); }

// The operand stack's items from a point on, kept aside in reverse order while a
// reduction works near the start of a long expression; put back when it ends.
class TailBuffer {
public:
    enum { kWindow = 8 }; // items right of a window start an operation may look at

    TailBuffer(_myscript* ctx, int keep) : ctx_(ctx)
    {
        // A short tail is left where it is. With keep 8 and 20 items, 20 is over 16, so items 8 to
        // 19 move out: item 19 lands in items_[0] and item 8 in items_[11].
        if (ctx->count <= keep + kWindow) return;
        const size_t n = size_t(ctx->count - keep);
        items_ = static_cast<_mystackitem*>(malloc(sizeof(_mystackitem) * n));
        if (!items_) return; // then everything stays on the stack
        for (size_t k = 0; k < n; ++k) items_[k] = ctx->stack[ctx->count - 1 - int(k)];
        size_ = n;
        // The items are moved, not released: lowering the count makes the buffer their only
        // holder, and operations may reuse the slots.
        ctx->count = keep;
    }
    ~TailBuffer()
    {
        // Runs on every way out of reduce_window, errors included, so the caller finds the whole
        // stack again and can truncate it as usual.
        show(ctx_->count + int(size_));
        free(items_);
    }
    TailBuffer(const TailBuffer&) = delete;
    TailBuffer& operator=(const TailBuffer&) = delete;

    // The length of the expression must be taken from here; ctx->count leaves out the items set
    // aside.
    int total() const { return ctx_->count + int(size_); }

    // Moves items back until the stack holds `upto` items or the buffer is empty.
    // The stack never shrinks below its count, so this cannot fail for lack of room.
    void show(int upto)
    {
        if (size_ == 0 || ctx_->count >= upto) return;
        int want = upto - ctx_->count;
        if (size_t(want) > size_) want = int(size_);
        if (!stack_reserve(ctx_, ctx_->count + want)) want = 0;
        // Taking from the end of the reversed buffer gives back the leftmost waiting item first,
        // which restores the original order.
        for (int k = 0; k < want; ++k) ctx_->stack[ctx_->count++] = items_[--size_];
    }

private:
    _myscript* ctx_;
    _mystackitem* items_ = nullptr;
    size_t size_ = 0;
};

// Reduces the items from level up. A lone item has no operator to apply, but a lone name still has
// to be replaced by its variable, which is what the first branch does.
int reduce(_myscript* ctx, int level, int multicall)
{
    _mystackitem* s;
    if (ctx->count - level == 1) {
        s = ctx->stack;
        _mystackitem& it = s[level];
        if (it.kind == IK_NAME) {
            const char* name = static_cast<const char*>(ldp(it.value.b));
            _myvar* v = variable_find(ctx, name);
            if (!v) {
                myscript_message(ctx, "%s%s '%s'", PREFIX, "unknown variable", name);
                // The name item stays on the stack, so expression still counts one item and
                // succeeds; my_value_initializer later refuses it by its kind.
                return 1;
            }
            _mystackitem n;
            // An array turns into a pointer to its first element's type, as in C: the word stored
            // in the variable becomes the pointer value.
            if (v->type && v->type->kind == MYKIND_ARRAY) {
                memset(&n, 0, sizeof n);
                n.kind = IK_VALUE;
                n.type = mytype_ptr(ctx, v->type->base, MYKIND_PTR, 0);
                stw(n.value.b, ldw(v->value.b));
            } else {
                if (!item_init(ctx, &n, v->type, v->value.b, IK_LVALUE)) return 0;
                // The item points at the variable's own storage, so that an operation on it can
                // reach the variable and not just a copy.
                n.address = v->value.b;
                n.owned = true;
                n.wide = true;
            }
            // `name` points into the old item, and a failed item_init must leave that item in
            // place, so it is released only once the new one is ready.
            item_release(ctx, &ctx->stack[level]);
            ctx->stack[level] = n;
        }
        return 1;
    }
    // Here the operations are really carried out. Both flags are false, so the scan does not stop
    // to wait for further items and accepts other postfix operators than ++ and --.
    ReduceRules rules{do_binar, do_unar, do_postunar, do_funcall, multicall, false, false};
    return reduce_window(ctx, level, rules);
}

bool isWord(const char* w, const char* end, const char* lit)
{
    // The length is compared too, so "int" does not match the start of "integer".
    size_t n = size_t(end - w);
    return strlen(lit) == n && memcmp(w, lit, n) == 0;
}

} // namespace

// Looks at the items from p and either applies one operation or moves p to the right. In 2 + 3 * 4
// the plus (20) is below the times (40), so p moves from 0 to 2 and 3 * 4 is applied; p then
// returns to 0 for 2 + 12. Returns 0 on an error. A return of 1 does not promise a single item, so
// callers must check the count.
int reduce_window(_myscript* ctx, int level, const ReduceRules& r)
{
    _mystackitem* s;
    // Items far right of the window wait in a side buffer, so that an operation
    // removes items from the end of the stack instead of from its middle.
    TailBuffer tail(ctx, level + TailBuffer::kWindow);
    // Windows the scan passed since the last operation; one applied at p leaves the
    // decisions of windows ending before p as they were, so the scan resumes there.
    std::vector<int> path;
    int p = level;
    // The second test ends the scan when p has reached the last item with nothing left to apply;
    // more than one item then remains.
    while (tail.total() - level >= 2 && tail.total() - p >= 2) {
        tail.show(p + TailBuffer::kWindow);
        if (ctx->stack[p + 1].kind == IK_OP && ctx->stack[p + 1].value.i == OP_CALL)
            tail.show(p + TailBuffer::kWindow + int(ctx->stack[p + 1].setterData));
        // Read again in each round, because showing items or applying an operation may move the
        // stack to another block.
        s = ctx->stack;
        const int n = tail.total() - p;
        const int at = p;
        int ok = -1; // -1: window moved, no operation applied
        // A cast followed by * means a pointer type. p stays put, so a second * wraps the type
        // once more: int, then pointer to int, then pointer to pointer. Another operator in this
        // place is an error.
        if (s[p].kind == IK_CAST && is_operation(&s[p + 1])) {
            if (s[p + 1].kind != IK_OP || s[p + 1].value.i != OP_MUL) {
                myscript_message(ctx, "%s%s", PREFIX, "Syntax error");
                return 0;
            }
            _mytype* t = mytype_ptr(ctx, s[p].type, MYKIND_PTR, 0);
            if (!t) return 0;
            s[p].type = t;
            stack_remove_n(ctx, p + 1);
            continue;
        }
        if (is_operand(ctx, &s[p])) {
            if (!is_operation(&s[p + 1])) {
                myscript_message(ctx, "%s%s.", PREFIX, "illegal expression");
                return 0;
            }
            // A call is applied without comparing priorities: its arguments already lie behind it
            // as finished items.
            if (s[p + 1].kind == IK_OP && s[p + 1].value.i == OP_CALL) {
                if (r.waits) return 1;
                ok = r.call(ctx, p, r.multicall);
            } else if (n == 2) {
                // An operand and an operator with nothing after them can only be a postfix
                // operation.
                if (r.waits) return 1;
                ok = r.postunar(ctx, p + 1);
            } else if (s[p + 2].kind == IK_CAST) {
                // In a + (int) b the cast has to be applied to b before the sum, so the scan moves
                // on to the cast.
                p += 2;
            } else if (is_operation(&s[p + 2])) {
                // Two operators in a row: either the first is postfix or the second is prefix. In
                // a + -b, 20 <= 20 moves p to the minus, which is then applied to b. In a++ + b,
                // 60 is above 20, so ++ is applied to a at once.
                if (n > 3 && operation_pri(opCode(s[p + 1])) <= operation_pri(opCode(s[p + 2])))
                    p += 2;
                else if (r.postunarOnlyIncDec && !is_postunar_operation(&s[p + 1]))
                    p += 2;
                else
                    ok = r.postunar(ctx, p + 1);
            } else if (n < 4) {
                if (r.waits) return 1;
                // Just operand, operator, operand are left, so there is no later operator to
                // compare with.
                ok = r.binar(ctx, p + 1);
            } else if (!is_operation(&s[p + 3])) {
                myscript_message(ctx, "%s%s.", PREFIX, "illegal expression");
                return 0;
            } else {
                int c1 = opCode(s[p + 1]), c3 = opCode(s[p + 3]);
                int a = operation_pri(c1), b = operation_pri(c3);
                // Different operators of equal priority run from left to right: in 10 - 4 + 3 both
                // are 20 and the codes differ, so 10 - 4 is applied first and the result is 9.
                if (a > b || (a == b && c1 != c3))
                    ok = r.binar(ctx, p + 1);
                else if (a == b) {
                    // The same operator twice. For a = b = c the scan moves on to b, so that b = c
                    // is applied first; for a - b - c the left one is applied.
                    if (operation_is_RtL(c1))
                        p += 2;
                    else
                        ok = r.binar(ctx, p + 1);
                } else {
                    // The operator on the right binds tighter, so its window comes first; this one
                    // is looked at again after that operation.
                    p += 2;
                }
            }
        } else {
            if (is_operand(ctx, &s[p + 1])) {
                if (n < 3) {
                    if (r.waits) return 1;
                    // A prefix operator and its operand end the expression.
                    ok = r.unar(ctx, p);
                } else if (!is_operation(&s[p + 2])) {
                    myscript_message(ctx, "%s%s.", PREFIX, "illegal expression");
                    return 0;
                } else if (operation_pri(opCode(s[p + 2])) < operation_pri(opCode(s[p]))) {
                    // The prefix operator wins only over a weaker one after its operand: in !a ==
                    // b, 10 is below 50, so a is negated before the comparison.
                    ok = r.unar(ctx, p);
                } else {
                    // In *a[1] the index (90) is not below the star (40), so the element is taken
                    // first and the star is applied to it afterwards.
                    p += 1;
                }
            } else {
                // Prefix operators in a row: the inner one, nearest the operand, has to be applied
                // first.
                p += 1;
            }
        }
        if (ok == 0) return 0;
        if (ok == 1) {
            p = at;
            // A window starting at q looks at items up to q + 3, so those that reach the changed
            // place must be decided again. With path 0, 2 and an operation at 4, 2 + 3 reaches it
            // and 0 + 3 does not: the scan resumes at 2.
            while (!path.empty() && path.back() + 3 >= at) {
                p = path.back();
                path.pop_back();
            }
        } else if (p != at) {
            // Remembered in rising order, so that the step back after an operation can stop at the
            // first window that is too far left.
            path.push_back(at);
        }
    }
    return 1;
}

// A higher number is applied first, for prefix and binary use of a code alike. OP_AND and OP_OR
// share one level, so a mix of them runs from left to right, and OP_BITAND and OP_BITOR come after
// both. Changing a number changes what existing scripts compute.
int operation_pri(int code)
{
    switch (code) {
        case OP_MEMBER:
        case OP_INDEX:
        case OP_ARROW:
            return 90;
        case OP_CALL:
            return 85;
        case OP_CAST:
            return 80;
        case OP_INC:
        case OP_DEC:
            return 60;
        case OP_NOT:
            return 50;
        case OP_MUL:
        case OP_DIV:
            return 40;
        case OP_ADD:
        case OP_SUB:
            return 20;
        case OP_EQ:
        case OP_NE:
        case OP_LT:
        case OP_LE:
        case OP_GT:
        case OP_GE:
            return 10;
        case OP_AND:
        case OP_OR:
            return 7;
        case OP_BITAND:
        case OP_BITOR:
            return 6;
        case OP_ADDASSIGN:
        case OP_SUBASSIGN:
        case OP_MULASSIGN:
        case OP_DIVASSIGN:
        case OP_ASSIGN:
            return 5;
        default:
            // A code without a level of its own is applied last.
            return 0;
    }
}

// Asked only when the same operator stands on both sides of an operand.
int operation_is_RtL(int code)
{
    return code == OP_ADDASSIGN || code == OP_SUBASSIGN || code == OP_MULASSIGN || code == OP_DIVASSIGN ||
           code == OP_ASSIGN;
}

int is_operand(_myscript*, const _mystackitem* it)
{
    // Judged by kind alone: a name counts as an operand before anyone has looked it up.
    return it->kind == IK_VALUE || it->kind == IK_LVALUE || it->kind == IK_NAME;
}
int is_operation(const _mystackitem* it) { return it->kind == IK_CAST || it->kind == IK_OP; }
int is_postunar_operation(const _mystackitem* it)
{
    return it->kind == IK_OP && (it->value.i == OP_INC || it->value.i == OP_DEC);
}

// Returns the position of the token that ended the expression, which the caller still has to read,
// or null with the stack as it was on entry. With execute set, a returned position means that
// exactly one item was added.
char* expression(char* pos, _myscript* ctx, int* line, int execute)
{
    Nest nest(ctx);
    if (!nest.ok) return nullptr;
    const int level = ctx->count;
    int multicall = 0;
    char* p = pos;
    auto fail = [&]() -> char* {
        truncateTo(ctx, level);
        return nullptr;
    };
    for (;;) {
        int kind;
        LexVal v;
        // Kept because reading the ending token may move the counter, although that token is left
        // for the caller.
        const int lineBefore = *line;
        char* q = lexem_get(p, &kind, &v, line);
        bool done = false;
        switch (kind) {
            case LX_UNKNOWN:
                myscript_message(ctx, "%s%s (%s %d).", PREFIX, "lexical error", "line", *line);
                return fail();
            case LX_INT: {
                _myvalue s{};
                s.i = v.i;
                if (!push_raw(ctx, MYTYPE_INT, &s, IK_VALUE)) return fail();
                break;
            }
            case LX_FLOAT: {
                _myvalue s{};
                s.f = v.f;
                if (!push_raw(ctx, MYTYPE_FLOAT, &s, IK_VALUE)) return fail();
                break;
            }
            case LX_CHAR: {
                _myvalue s{};
                // Cut to 8 bits: 321 would be stored as 65.
                s.c = uint8_t(v.i);
                if (!push_raw(ctx, MYTYPE_CHAR, &s, IK_VALUE)) return fail();
                break;
            }
            case LX_UNSIGNED: {
                _myvalue s{};
                stw(s.b, uintptr_t(v.u));
                if (!push_raw(ctx, MYTYPE_UNSIGNED, &s, IK_VALUE)) return fail();
                break;
            }
            case LX_STRING: {
                _myvalue s{};
                s.s = v.s; // the literal's block becomes the item's text
                if (!push_raw(ctx, MYTYPE_STRING, &s, IK_VALUE)) {
                    // The push failed, so no item owns the literal's block and it must be freed
                    // here.
                    MyFree(v.s);
                    return fail();
                }
                break;
            }
            case LX_OP: {
                int code = v.i;
                if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
                break;
            }
            case LX_MULTICALL:
                // Applies to the expression being read at this level; reduce hands it on to
                // do_funcall. Nested expressions start with their own flag at 0.
                multicall = 1;
                break;
            case LX_IDENT: {
                std::string word(v.w, size_t(q - v.w));
                // The macro's text stands in as one single name and is not read as tokens again. A
                // macro without text gives an empty name.
                if (_mytype* m = find_macros(ctx, word.c_str())) word = m->macro ? m->macro : "";
                char* after;
                int nk = peek(q, nullptr, &after);
                if (nk == LX_LPAREN) {
                    char* name = my_strdup(word.c_str());
                    _myvalue s{};
                    s.s = name;
                    if (!name || !push_raw(ctx, MYTYPE_STRING, &s, IK_NAME)) {
                        MyFree(name);
                        return fail();
                    }
                    // An index and not a pointer, since pushing the arguments may move the stack.
                    const int callIndex = ctx->count;
                    int code = OP_CALL;
                    if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
                    q = lexem_get(q, &nk, &v, line); // "("
                    if (peek(q) == LX_END) return fail();
                    char* after2;
                    if (peek(q, nullptr, &after2) == LX_RPAREN) {
                        q = lexem_get(q, &nk, &v, line);
                    } else {
                        for (;;) {
                            // Each argument is reduced to a single item by its own call, which
                            // stops at the comma or the closing parenthesis.
                            char* r = expression(q, ctx, line, execute);
                            if (!r) return fail();
                            int k = peek(r);
                            if (k == LX_COMMA || k == LX_RPAREN) {
                                q = lexem_get(r, &nk, &v, line);
                                if (k == LX_RPAREN) break;
                                continue;
                            }
                            if (k == LX_END) return fail();
                            myscript_message(ctx, "%s%s", PREFIX, "invalid function call syntax");
                            return fail();
                        }
                    }
                    // The number of arguments, which reduce_window needs to bring them all back
                    // from its buffer. For f(1, 2) the name is item 0, the call item 1 and the
                    // count 4, so 4 - 1 - 1 = 2.
                    ctx->stack[callIndex].setterData = uintptr_t(ctx->count - callIndex - 1);
                    break;
                }
                const char* w = word.c_str();
                const char* we = w + word.size();
                _mytype* castType = nullptr;
                if (isWord(w, we, "int") || isWord(w, we, "integer"))
                    castType = MYTYPE_INT;
                else if (isWord(w, we, "float"))
                    castType = MYTYPE_FLOAT;
                else if (isWord(w, we, "double"))
                    castType = MYTYPE_DOUBLE;
                else if (isWord(w, we, "unsigned"))
                    castType = MYTYPE_UNSIGNED;
                else
                    castType = find_mytype_byname(ctx, w);
                if (castType) {
                    // This is how (int) x works: the group leaves a lone cast item on the stack,
                    // which then acts as an operator before x.
                    if (!stack_push(ctx, castType, nullptr, IK_CAST)) return fail();
                    break;
                }
                if (word == "NULL") {
                    _myvalue s{};
                    if (!push_raw(ctx, MYTYPE_UNSIGNED, &s, IK_VALUE)) return fail();
                    break;
                }
                // A host variable is a native function that is called when its name appears
                // without parentheses. The call is made as the word is read, whatever execute
                // says.
                _myvar* hv = FunctionFindHostVar(ctx, w);
                if (hv && !hv->defined && ldp(hv->value.b)) {
                    _myvalue slot{};
                    _myretval rv{};
                    rv.value = &slot;
                    // Room for the native to write to through setterData; it exists only until
                    // this block ends.
                    unsigned char scratch[256] = {};
                    rv.setterData = scratch;
                    auto fn = reinterpret_cast<MyHostVarFn>(ldp(hv->value.b));
                    // A result other than 1 adds a message, but the value in the slot is still
                    // used.
                    if (fn(ctx->si, &rv) != 1)
                        myscript_message(ctx, "%s Error during %s function execution", PREFIX, hv->name);
                    // The declared result type goes first; without one, the type name the function
                    // itself gave is looked up. If neither leads to a type, the word is pushed as
                    // a plain name further down.
                    _mytype* t = hv->type->base;
                    if (!t && rv.typeName) t = find_mytype_byname(ctx, rv.typeName);
                    if (t) {
                        if (!push_raw(ctx, t, &slot, IK_VALUE)) return fail();
                        break;
                    }
                    myscript_message(ctx, "%sFunction %s returns unknown type value", PREFIX, hv->name);
                }
                char* name = my_strdup(w);
                _myvalue s{};
                s.s = name;
                if (!name || !push_raw(ctx, MYTYPE_STRING, &s, IK_NAME)) {
                    MyFree(name);
                    return fail();
                }
                break;
            }
            case LX_LPAREN: {
                // The nested call reduces the group to one item, so its operators can no longer be
                // compared with those outside.
                char* r = expression(q, ctx, line, execute);
                if (!r) return fail();
                char* r2 = expectClose(r, LX_RPAREN, "missing ')'", ctx, line);
                if (!r2) return fail();
                q = r2;
                break;
            }
            case LX_LBRACKET: {
                const int before = ctx->count;
                char* r = expression(q, ctx, line, execute);
                if (!r) return fail();
                char* r2 = expectClose(r, LX_RBRACKET, "missing ']'", ctx, line);
                if (!r2) return fail();
                q = r2;
                if (execute && ctx->count > before) {
                    _mystackitem& it = ctx->stack[ctx->count - 1];
                    _myvalue idx{};
                    bool good = false;
                    if (it.kind == IK_NAME) {
                        _myvar* var = variable_find(ctx, static_cast<const char*>(ldp(it.value.b)));
                        if (var) good = value_set(ctx, idx.b, MYTYPE_UNSIGNED, var->value.b, var->type);
                    } else {
                        good = value_set(ctx, idx.b, MYTYPE_UNSIGNED, it.value.b, it.type);
                    }
                    if (!good) {
                        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal index", "line", *line);
                        // After the message, reading goes on with index 0.
                        memset(&idx, 0, sizeof idx);
                    }
                    // The index has to lie to the right of its operator, so it is taken off and
                    // pushed again after OP_INDEX: a[2] becomes a, OP_INDEX, 2, an ordinary binary
                    // operation. Its value was copied to idx before, because `it` is not valid
                    // after this.
                    stack_remove_n(ctx, ctx->count - 1);
                    int code = OP_INDEX;
                    if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
                    _myvalue u{};
                    u.u = idx.u;
                    if (!push_raw(ctx, MYTYPE_UNSIGNED, &u, IK_VALUE)) return fail();
                }
                break;
            }
            case LX_END:
            case LX_RPAREN:
            case LX_COMMA:
            case LX_RBRACKET:
            case LX_SEMI:
                *line = lineBefore; // the ending token is not consumed
                done = true;
                break;
            default:
                myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
                return fail();
        }
        if (done) break;
        p = q;
    }
    // Without execute the items are dropped unreduced, so no operator or script function is
    // applied.
    if (!execute) {
        truncateTo(ctx, level);
        return p;
    }
    // The result is not looked at; the count decides. An empty expression has no item and so ends
    // in null.
    if (ctx->count > level) reduce(ctx, level, multicall);
    if (ctx->count - level == 1) return p;
    return fail();
}

// Evaluates the initialiser and stores it at dst, converted to dtype. Null means the text could
// not be read or evaluated; a value that does not fit gives a message and the position all the
// same. On success with execute set the value's item stays on the stack for the caller to remove.
char* my_value_initializer(_myscript* ctx, char* pos, int* line, int execute, void* dst, _mytype* dtype)
{
    int k = peek(pos);
    if (!(k == LX_INT || k == LX_FLOAT || k == LX_STRING || k == LX_OP || k == LX_IDENT || k == LX_UNSIGNED ||
          k == LX_LPAREN)) {
        myscript_message(ctx, "%s%s.", PREFIX, "illegal or unsupported initializer");
        return nullptr;
    }
    char* r = expression(pos, ctx, line, execute);
    if (!r) return nullptr;
    if (!execute) return r;
    if (dtype && (dtype->kind == MYKIND_ARRAY || dtype->kind == MYKIND_STRUCT)) {
        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal or unsupported initializer", "line", *line);
        return r;
    }
    // Without a destination the expression is evaluated and its item is left for the caller.
    if (!dst) return r;
    _mystackitem& it = ctx->stack[ctx->count - 1];
    if (it.kind != IK_VALUE && it.kind != IK_LVALUE) {
        // a lone type name or operator holds no value
        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal or unsupported initializer", "line", *line);
        return r;
    }
    // Converted into tmp first: if that fails, dst keeps its old value, and a new value that was
    // read from dst is complete before the old one is deleted.
    _myvalue tmp{};
    if (value_set(ctx, tmp.b, dtype, it.value.b, it.type)) {
        myvalue_delete(ctx, dtype, dst);
        // Copies a whole _myvalue whatever dtype is, so dst must have room for that.
        memcpy(dst, &tmp, sizeof tmp);
    } else {
        myscript_message(ctx, "%scan't assign %s to %s", PREFIX, tname(it.type), tname(dtype));
    }
    return r;
}

// Reduces a declarator to one IK_DECL whose chain lists the type steps, the one nearest the name
// first. For *a[3] the items are *, a, OP_INDEX, 3: the star has to wait, the index adds "array of
// 3", and then the star adds "pointer", so a is an array of 3 pointers.
int my_typedef_reduce(_myscript* ctx, int level)
{
    int j = level;
    auto appendStep = [](MyDecl* d, _mytype* step) {
        _mytype** pp = &d->chain;
        while (*pp) pp = &(*pp)->next;
        *pp = step;
    };
    while (ctx->count - level > 1 && ctx->count - j >= 2) {
        _mystackitem* s = ctx->stack;
        _mystackitem& A = s[j];
        _mystackitem& B = s[j + 1];
        if (A.kind == IK_DECL && B.kind == IK_PARAMS) {
            auto* step = static_cast<_mytype*>(calloc(1, sizeof(_mytype)));
            if (!step) return 0;
            step->kind = MYKIND_FUNC;
            step->size = intptr_t(sizeof(void*));
            step->members = static_cast<_mymember*>(ldp(B.value.b));
            // The step owns the parameter list now; clearing the item keeps its removal from
            // freeing the list as well.
            stp(B.value.b, nullptr);
            appendStep(static_cast<MyDecl*>(ldp(A.value.b)), step);
            stack_remove_n(ctx, j + 1);
            // Back to the start, since the removal may have brought the name next to an operator
            // that was waiting on its left.
            j = level;
        } else if (A.kind == IK_DECL && B.kind == IK_OP && B.value.i == OP_INDEX && j + 2 < ctx->count) {
            auto* step = static_cast<_mytype*>(calloc(1, sizeof(_mytype)));
            if (!step) return 0;
            step->kind = MYKIND_ARRAY;
            step->count = s[j + 2].value.i;
            appendStep(static_cast<MyDecl*>(ldp(A.value.b)), step);
            // The count goes before the operator, so that index j + 1 still means the operator in
            // the next line.
            stack_remove_n(ctx, j + 2);
            stack_remove_n(ctx, j + 1);
            j = level;
        } else if (A.kind == IK_DECL && B.kind == IK_OP && B.value.i == OP_SCOPE && j + 2 < ctx->count &&
                   s[j + 2].kind == IK_DECL) {
            MyDecl* a = static_cast<MyDecl*>(ldp(A.value.b));
            MyDecl* c = static_cast<MyDecl*>(ldp(s[j + 2].value.b));
            // The left name takes in the right one: A, OP_SCOPE, b become the single declaration
            // "A::b".
            std::string joined = std::string(a->name) + "::" + c->name;
            char* nn = static_cast<char*>(malloc(joined.size() + 1));
            if (!nn) return 0;
            memcpy(nn, joined.c_str(), joined.size() + 1);
            free(a->name);
            a->name = nn;
            stack_remove_n(ctx, j + 2);
            stack_remove_n(ctx, j + 1);
            j = level;
        } else if (A.kind == IK_OP && B.kind == IK_DECL) {
            // A star is applied only when the name is the last item, which means that its array
            // and parameter suffixes are already in the chain; these bind tighter than the star.
            if (j + 2 == ctx->count) {
                if (A.value.i != OP_MUL) {
                    myscript_message(ctx, "%s%s", PREFIX, "type definition syntax error");
                    return 0;
                }
                auto* step = static_cast<_mytype*>(calloc(1, sizeof(_mytype)));
                if (!step) return 0;
                step->kind = MYKIND_PTR;
                step->size = intptr_t(sizeof(void*));
                appendStep(static_cast<MyDecl*>(ldp(B.value.b)), step);
                stack_remove_n(ctx, j);
                j = level;
            } else {
                ++j;
            }
        } else if (A.kind == IK_OP && B.kind == IK_OP && ctx->count - j >= 3) {
            // In **a the scan moves on to the star next to the name, which is applied first.
            ++j;
        } else {
            myscript_message(ctx, "%s%s", PREFIX, "type definition syntax error");
            return 0;
        }
    }
    return ctx->count - level == 1 ? 1 : 0;
}

// Reads a declarator up to =, ;, a comma, ), { or the end, and leaves that token to the caller.
// With execute set, success leaves one item, but that may be a lone * when no name was given, so a
// caller that needs a name must check for IK_DECL.
char* typedef_expr(char* pos, _myscript* ctx, int* line, int execute)
{
    Nest nest(ctx);
    if (!nest.ok) return nullptr;
    const int level = ctx->count;
    bool seen = false;
    char* p = pos;
    auto fail = [&]() -> char* {
        truncateTo(ctx, level);
        return nullptr;
    };
    for (;;) {
        int kind;
        LexVal v;
        int lineBefore = *line;
        char* q = lexem_get(p, &kind, &v, line);
        if (kind == LX_STRING) MyFree(v.s);
        if (kind == LX_IDENT) {
            std::string name(v.w, size_t(q - v.w));
            if (!stack_push(ctx, nullptr, name.c_str(), IK_DECL)) return fail();
            seen = true;
            p = q;
            continue;
        }
        if (kind == LX_OP && v.i == OP_MUL) {
            int code = OP_MUL;
            if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
            p = q;
            continue;
        }
        if ((kind == LX_OP && v.i == OP_ASSIGN) || kind == LX_SEMI || kind == LX_END || kind == LX_RPAREN ||
            kind == LX_COMMA || kind == LX_LBRACE) {
            *line = lineBefore;
            if (!execute) {
                truncateTo(ctx, level);
                return p;
            }
            // Its result is not used; the two counts below tell whether the declarator came down
            // to one item.
            my_typedef_reduce(ctx, level);
            if (ctx->count - level > 1) {
                myscript_message(ctx, "%stoo many elements in stack after type expression.", PREFIX);
                return fail();
            }
            if (ctx->count - level < 1) {
                myscript_message(ctx, "%stoo few elements in stack after type expression.", PREFIX);
                return fail();
            }
            return p;
        }
        // Apart from * and =, handled above, no operator can stand in a declarator.
        if (kind == LX_OP) {
            myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
            return fail();
        }
        // A parenthesis before the name is a group, one after it opens a parameter list. In
        // (*f)(int a) the group is reduced first, so f is a pointer to a function and not a
        // function that returns a pointer.
        if (kind == LX_LPAREN && !seen) {
            char* r = typedef_expr(q, ctx, line, execute);
            if (!r) return fail();
            char* r2 = expectClose(r, LX_RPAREN, "missing ')'", ctx, line);
            if (!r2) return fail();
            seen = true;
            p = r2;
            continue;
        }
        if (kind == LX_LPAREN) {
            _mymember* list = nullptr;
            _mymember** tail = &list;
            bool dots = false;
            auto failList = [&]() -> char* {
                // Until the list is pushed as an item nothing else owns it, so each failure in
                // between has to free it here.
                member_list_free(list);
                return fail();
            };
            char* r = q;
            int k;
            char* after;
            k = peek(r, nullptr, &after);
            if (k == LX_RPAREN) {
                // Read again only to move the line counter, which the peek left alone.
                lexem_get(r, &k, &v, line);
                r = after;
            } else {
                for (;;) {
                    LexVal wv;
                    char* wend = lexem_get(r, &kind, &wv, line);
                    if (kind == LX_STRING) MyFree(wv.s);
                    if (kind == LX_DOTS) {
                        if (dots) {
                            myscript_message(ctx, "%s%s.", PREFIX, "function definition syntax error");
                            // the list so far stands; the rest up to ")" is passed over
                            r = wend;
                            // Counts parentheses opened in the skipped part, so that only the one
                            // closing the parameter list ends the loop.
                            int depth = 0;
                            for (;;) {
                                int kk = peek(r, nullptr, &after);
                                if (kk == LX_END) return failList();
                                lexem_get(r, &kk, &wv, line);
                                if (kk == LX_STRING) MyFree(wv.s);
                                r = after;
                                if (kk == LX_LPAREN) ++depth;
                                if (kk == LX_RPAREN && depth-- == 0) break;
                            }
                            break;
                        }
                        dots = true;
                        if (execute) {
                            // The dots become a member named "..." without a type, at the end of
                            // the list.
                            auto* m = static_cast<_mymember*>(calloc(1, sizeof(_mymember)));
                            if (!m) {
                                myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
                                return failList();
                            }
                            m->name = static_cast<char*>(malloc(4));
                            if (!m->name) {
                                free(m);
                                return failList();
                            }
                            strcpy(m->name, "...");
                            *tail = m;
                            tail = &m->next;
                        }
                        r = wend;
                    } else if (kind == LX_IDENT) {
                        std::string tw(wv.w, size_t(wend - wv.w));
                        if (_mytype* mac = find_macros(ctx, tw.c_str())) tw = mac->macro ? mac->macro : "";
                        _mytype* pt = find_mytype_byname(ctx, tw.c_str());
                        if (!pt) {
                            myscript_message(ctx, "%s%s (%s %d)", PREFIX, "unknown parameter type", "line", *line);
                            return failList();
                        }
                        // Nothing may follow the dots, so a further typed parameter is refused.
                        if (dots) {
                            myscript_message(ctx, "%s%s.", PREFIX, "function definition syntax error");
                            return failList();
                        }
                        const int inner = ctx->count;
                        // The parameter's own declarator, read by the same rules; it stops at the
                        // comma or the closing parenthesis.
                        char* e = typedef_expr(wend, ctx, line, execute);
                        if (!e) return failList();
                        if (execute) {
                            if (ctx->count <= inner || ctx->stack[ctx->count - 1].kind != IK_DECL) {
                                // a parameter without a name: the list so far stands, reading goes
                                // on after the offending token
                                myscript_message(ctx, "%s%s", PREFIX, "type definition syntax error");
                                stack_truncate(ctx, inner);
                                int kk;
                                LexVal vv;
                                r = lexem_get(e, &kk, &vv, line);
                                if (kk == LX_STRING) MyFree(vv.s);
                                _myvalue s{};
                                stp(s.b, list);
                                if (!push_raw(ctx, nullptr, &s, IK_PARAMS)) return failList();
                                // The item owns the list from here on; a later failure frees it
                                // with the stack.
                                list = nullptr;
                                p = r;
                                // Leaves the parameter loop and skips the push below, since the
                                // list has been pushed already.
                                goto nextToken;
                            }
                            MyDecl* d = MyTypeDefinition(ctx, pt);
                            if (!d) return failList();
                            auto* m = static_cast<_mymember*>(calloc(1, sizeof(_mymember)));
                            if (!m) {
                                myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
                                return failList();
                            }
                            // Name and type move to the member, and clearing them in d leaves the
                            // member as their only owner before the stack is cut back.
                            m->name = d->name;
                            m->type = d->chain;
                            d->name = nullptr;
                            d->chain = nullptr;
                            stack_truncate(ctx, inner);
                            *tail = m;
                            tail = &m->next;
                        }
                        r = e;
                    } else if (kind == LX_END) {
                        return failList();
                    } else {
                        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
                        return failList();
                    }
                    int sep;
                    char* afterSep = lexem_get(r, &sep, &wv, line);
                    if (sep == LX_STRING) MyFree(wv.s);
                    if (sep == LX_COMMA) {
                        r = afterSep;
                        continue;
                    }
                    if (sep == LX_RPAREN) {
                        r = afterSep;
                        break;
                    }
                    if (sep == LX_END) return failList();
                    myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
                    return failList();
                }
            }
            if (execute) {
                _myvalue s{};
                stp(s.b, list);
                // If the push fails the list is still ours and is freed; otherwise it goes with
                // the item.
                if (!push_raw(ctx, nullptr, &s, IK_PARAMS)) return failList();
            } else {
                member_list_free(list);
            }
            p = r;
            continue;
        nextToken:
            continue;
        }
        if (kind == LX_LBRACKET) {
            // An array suffix needs a name or a group before it.
            if (!seen) {
                myscript_message(ctx, "%s%s (%s %d)", PREFIX, "type definition syntax error", "line", *line);
                return fail();
            }
            const int before = ctx->count;
            // while compiling, the count's code goes into the code object for "New array"
            char* r = ctx->code ? compile_expression(q, ctx, line, 1) : expression(q, ctx, line, execute);
            if (!r) return fail();
            int k;
            char* r2 = lexem_get(r, &k, &v, line);
            if (k == LX_STRING) MyFree(v.s);
            if (k != LX_RBRACKET) {
                myscript_message(ctx, "%s%s (%s %d)", PREFIX, "type definition syntax error", "line", *line);
                return fail();
            }
            if (execute) {
                _myvalue cnt{};
                _mystackitem& it = ctx->stack[ctx->count - 1];
                bool good = ctx->count > before && value_set(ctx, cnt.b, MYTYPE_INT, it.value.b, it.type);
                if (ctx->code && good && cnt.i < 1) cnt.i = 1; // known when the code runs
                // At least one element is required: a[0] and a count that does not convert to int
                // are refused.
                if (!good || cnt.i < 1) {
                    myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal index", "line", *line);
                    return fail();
                }
                // Replaced by OP_INDEX and then the count as an int, the order in which
                // my_typedef_reduce looks for them.
                stack_remove_n(ctx, ctx->count - 1);
                int code = OP_INDEX;
                if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
                _myvalue c{};
                c.i = cnt.i;
                if (!push_raw(ctx, MYTYPE_INT, &c, IK_VALUE)) return fail();
            }
            p = r2;
            continue;
        }
        if (kind == LX_SCOPE) {
            // Only noted here; my_typedef_reduce joins the names on both sides once the right one
            // has been read.
            int code = OP_SCOPE;
            if (!stack_push(ctx, nullptr, &code, IK_OP)) return fail();
            p = q;
            continue;
        }
        if (kind == LX_UNKNOWN) {
            myscript_message(ctx, "%s%s (%s %d).", PREFIX, "lexical error", "line", *line);
            return fail();
        }
        myscript_message(ctx, "%s%s.", PREFIX, "type definition syntax error");
        return fail();
    }
}
