// The statement level: statements are carried out as soon as they are read;
// loops go back to a remembered text position, untaken parts are read in skip mode.
#include "script_internal.h"
#include "regularfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Scope object for one do_block call: it counts the nesting depth and points ctx->curLine at the
// block's own line counter. The destructor undoes both, so each return path of do_block leaves the
// context as it found it.
struct Guard {
    _myscript* ctx;
    int* saved;
    bool ok;
    // The count goes up even when the limit is passed, because the destructor lowers it in either
    // case. With a limit of 1000, the block that brings nesting to 1001 gets ok == false, and
    // do_block must test that before reading anything. saved is taken here, before the body
    // replaces curLine.
    Guard(_myscript* c, int* line) : ctx(c), saved(c->curLine), ok(++c->nesting <= MY_MAX_NESTING)
    {
        c->curLine = line;
        if (!ok) myscript_message(ctx, "%s%s", PREFIX, "nesting level is too much");
    }
    ~Guard()
    {
        --ctx->nesting;
        ctx->curLine = saved;
    }
};

// Consumes one token (a string literal's block is dropped).
char* tok(char* p, int* line, int* kind, LexVal* v = nullptr)
{
    // Returns the position just past the token. For an identifier, v->w points into the text
    // without a terminator, so callers cut the word out as the span from v->w to the returned
    // position. For a string literal v->s is null; whoever needs the literal must read it again
    // from the token's start.
    LexVal tmp;
    char* q = lexem_get(p, kind, &tmp, line);
    if (*kind == LX_STRING) {
        MyFree(tmp.s);
        tmp.s = nullptr;
    }
    if (v) *v = tmp;
    return q;
}

// line is passed by value, so looking ahead leaves the caller's counter alone.
int peekKind(char* p, int line)
{
    int k;
    tok(p, &line, &k);
    return k;
}

// Copies with plain malloc, not through the MyMalloc hook. One byte beyond the terminator is
// allocated as reserve. s must not be null; the answer is null when memory runs out.
char* dupC(const char* s)
{
    size_t n = strlen(s);
    char* d = static_cast<char*>(malloc(n + 2));
    if (d) memcpy(d, s, n + 1);
    return d;
}

// An expression whose value decides (if, while, for); popped after use.
char* condition(char* p, _myscript* ctx, int* line, int exec, bool* truth)
{
    // In skip mode truth stays false, which sends the callers down the path that only reads the
    // body.
    const int level = ctx->count;
    char* r = expression(p, ctx, line, exec);
    *truth = false;
    if (!r) return nullptr;
    if (exec) {
        // The expression has to leave a value above the starting level; with nothing to test, the
        // statement fails instead of looking at an item that belongs to someone else.
        if (ctx->count <= level) {
            myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "illegal expression", "line", *line);
            return nullptr;
        }
        _mystackitem& it = ctx->stack[ctx->count - 1];
        _myvalue t{};
        // If the value cannot be converted to int, truth stays false and the statement goes on as
        // if the condition were not met.
        if (value_set(ctx, t.b, MYTYPE_INT, it.value.b, it.type)) *truth = t.i != 0;
        // Drops the item that `it` refers to, so the value must have been converted before this.
        stack_truncate(ctx, level);
    }
    return r;
}

// An expression evaluated for its effect; its value is dropped at once, so that
// long loops run in bounded memory.
char* effect(char* p, _myscript* ctx, int* line, int exec)
{
    const int level = ctx->count;
    char* r = expression(p, ctx, line, exec);
    if (r) stack_truncate(ctx, level);
    return r;
}

// The zeroed record has kind MYKIND_BASIC and size 0. That makes it a placeholder: doTypedef finds
// such a record by name and size 0 later and fills it in. The list it is linked into holds the
// record, so callers must not free it.
_mytype* newNamedType(_myscript* ctx, const char* name, bool global)
{
    auto* t = static_cast<_mytype*>(calloc(1, sizeof(_mytype)));
    if (!t) return nullptr;
    t->name = dupC(name);
    if (!t->name) {
        free(t);
        return nullptr;
    }
    // The name is already set here, since types in the lists are looked up by name.
    if (global)
        mytype_link_global(t);
    else
        mytype_link_local(ctx, t);
    return t;
}

// Re-reads the condition from the same text position in each round. When the condition is false,
// the body is read once more without running, because that is how the position after the loop is
// found. In skip mode the first round already ends that way.
char* doWhile(char* q, _myscript* ctx, int* line, int exec)
{
    int k;
    char* c = tok(q, line, &k);
    if (k != LX_LPAREN) {
        myscript_message(ctx, "%s%s.", PREFIX, "illegal 'while' statement syntax");
        return nullptr;
    }
    // The counter is put back to this before each new round. Without it a loop spanning 3 lines
    // and run 10 times would push the line numbers in later messages up by about 30.
    const int condLine = *line;
    for (;;) {
        bool truth;
        char* r = condition(c, ctx, line, exec, &truth);
        if (!r) return nullptr;
        char* body = tok(r, line, &k);
        if (k != LX_RPAREN) {
            myscript_message(ctx, "%s%s.", PREFIX, "missing ')'");
            return nullptr;
        }
        if (truth) {
            // Charges the round to the run's step budget, so a loop that does not end can be
            // stopped when a budget is set.
            if (!script_step(ctx)) return nullptr;
            char* e = do_block(body, ctx, line, 0, 1, 1);
            if (!e) return nullptr;
            // After a 'break' the rest of the body was still read in skip mode, so e is the true
            // end of the loop. Clearing the flag here makes 'break' end the innermost loop only.
            if (ctx->breakFlag) {
                ctx->breakFlag = 0;
                return e;
            }
            // The flag stays set, so that the enclosing loops and blocks stop running too.
            if (ctx->returnFlag) return e;
            *line = condLine;
            continue;
        }
        // Reads the body without running it, only to learn where it ends.
        return do_block(body, ctx, line, 0, 0, 0);
    }
}

// A "," separated list closed by the given token; evaluated (exec) or only read.
char* exprList(char* p, _myscript* ctx, int* line, int exec, int closer)
{
    // Reads at least one expression and drops each value at once. The closer is ';' for the start
    // list and ')' for the step list, and the returned position is just past it.
    for (;;) {
        char* r = effect(p, ctx, line, exec);
        if (!r) return nullptr;
        int k;
        char* n = tok(r, line, &k);
        if (k == LX_COMMA) {
            p = n;
            continue;
        }
        if (k == closer) return n;
        myscript_message(ctx, "%s%s.", PREFIX, "illegal 'for' statement syntax");
        return nullptr;
    }
}

// The text order is start, condition, steps, body, but the steps run after the body. So each round
// reads the condition, skims the steps to find the body, runs the body, then goes back to run the
// steps. For "for (i = 0; i < 3; i = i + 1)" the condition is tested 4 times and the step runs 3
// times.
char* doFor(char* q, _myscript* ctx, int* line, int exec)
{
    int k;
    char* p = tok(q, line, &k);
    if (k != LX_LPAREN) {
        myscript_message(ctx, "%s%s", PREFIX, "illegal 'for' statement syntax");
        return nullptr;
    }
    // An empty start part is handled by looking ahead, since exprList wants at least one
    // expression.
    if (peekKind(p, *line) == LX_SEMI)
        p = tok(p, line, &k);
    else if (!(p = exprList(p, ctx, line, exec, LX_SEMI)))
        return nullptr;
    char* condPos = p;
    const int condLine = *line;
    for (;;) {
        bool truth;
        char* r = condition(condPos, ctx, line, exec, &truth);
        if (!r) return nullptr;
        char* inc = tok(r, line, &k);
        if (k != LX_SEMI) {
            myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "illegal 'for' statement syntax", "line", *line);
            return nullptr;
        }
        const int incLine = *line;
        // Read with exec 0: this pass only finds the ')' and thereby the start of the body.
        char* body = exprList(inc, ctx, line, 0, LX_RPAREN);
        if (!body) return nullptr;
        if (!truth) return do_block(body, ctx, line, 0, 0, 0);
        if (!script_step(ctx)) return nullptr;
        char* e = do_block(body, ctx, line, 0, 1, 1);
        if (!e) return nullptr;
        // Leaves before the steps run, so after a 'break' the loop variable keeps the value it had
        // in the body.
        if (ctx->breakFlag) {
            ctx->breakFlag = 0;
            return e;
        }
        if (ctx->returnFlag) return e;
        // The steps stand above the body in the text, while *line is already past it. A separate
        // counter gives their messages the right line, and *line itself goes back to the condition
        // afterwards.
        int l2 = incLine;
        if (!exprList(inc, ctx, &l2, 1, LX_RPAREN)) return nullptr;
        *line = condLine;
    }
}

char* doInclude(char* q, _myscript* ctx, int* line, int exec, IncludeBody body)
{
    // The directive ends with its line, not with ';', so the newline is turned into ';' while the
    // expression is read. It is put back before any return: a loop may read this text again and
    // must find the same lines. The text therefore has to be writable.
    char* eol = strchr(q, '\n');
    if (eol) *eol = ';';
    const int level = ctx->count;
    char* r = expression(q, ctx, line, exec);
    if (eol) *eol = '\n';
    if (!r) return nullptr;
    // In skip mode the argument is only read past; no file is opened.
    if (!exec) return r;
    if (ctx->count <= level) {
        myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "illegal expression", "line", *line);
        return nullptr;
    }
    char* result = r;
    // This refers into the operand stack, which the included text uses as well, so the name is
    // taken out into s before body runs.
    _mystackitem& it = ctx->stack[ctx->count - 1];
    // Too deep an include is reported and passed over, with result left at r so that reading goes
    // on. Text running at depth 32 cannot include anything further.
    if (ctx->includeDepth >= 32) {
        myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "#include nesting level is too much, #include ignored", "line",
                         *line);
    } else {
        // Zeroed first, so that the release at the end also works when the conversion failed.
        _myvalue s{};
        if (!value_set(ctx, s.b, MYTYPE_STRING, it.value.b, it.type)) {
            myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "illegal 'execute' or '#include' parameter", "line", *line);
        } else {
            const char* name = s.s ? s.s : "";
            // A folder, a pipe or a device under the name is refused, never waited on.
            bool notRegular = false;
            FILE* f = vmFopenRegular(name, "rb", &notRegular);
            char* buf = nullptr;
            long size = -1;
            if (!f && notRegular) {
                myscript_message(ctx, "%s%s: '%s' (%s %d): %s", PREFIX, "Cannot open include file", name, "line", *line,
                                 "not a regular file");
                result = nullptr;
            } else if (!f) {
                myscript_message(ctx, "%s%s: '%s' (%s %d)", PREFIX, "Cannot open include file", name, "line", *line);
                result = nullptr;
            } else if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
                // The size is taken by seeking to the end and back. The tests are chained so that
                // the first failure skips the remaining steps, and the releases below serve all of
                // these outcomes.
                myscript_message(ctx, "%s%s: '%s' (%s %d): %s", PREFIX, "Cannot open include file", name, "line", *line,
                                 strerror(errno));
                result = nullptr;
            } else if (!(buf = static_cast<char*>(MyMalloc(size_t(size) + 2)))) {
                myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "Memory allocation error", "line", *line);
                result = nullptr;
            } else if (fread(buf, 1, size_t(size), f) != size_t(size)) {
                myscript_message(ctx, "%s%s: '%s' (%s %d)", PREFIX, "Cannot open include file", name, "line", *line);
                result = nullptr;
            } else {
                // Two zero bytes end the text, the same ending that do_block gives to a stored
                // function body.
                buf[size] = 0;
                buf[size + 1] = 0;
                ++ctx->includeDepth;
                // The file counts its own lines from 1, independent of the including text.
                int l2 = 1;
                // An error inside the file adds this message but leaves result set, so the
                // including text is read on. A file that cannot be opened or read gives null
                // instead, and the statement fails.
                if (!body(buf, ctx, &l2, exec))
                    myscript_message(ctx, "%s%s: file '%s' (%s %d)", PREFIX, "error in external script execution", name,
                                     "line", *line);
                --ctx->includeDepth;
            }
            // Function bodies that do_block stores are copies, so they do not depend on this
            // buffer.
            if (buf) MyFree(buf);
            if (f) fclose(f);
        }
        // name may point into s, so the release has to come after the last message that prints it.
        myvalue_delete(ctx, MYTYPE_STRING, s.b);
    }
    stack_truncate(ctx, level);
    return result;
}

// Handles two forms: a known type followed by a declarator, and "struct { fields } Name". With
// exec 0 the text is only read and no type is made. The returned position is before the closing
// ';', which do_block then reads, clearing its pending "#global" with it.
char* doTypedef(char* q, _myscript* ctx, int* line, int exec, bool pendingGlobal)
{
    int k;
    LexVal v;
    char* p = tok(q, line, &k, &v);
    if (k == LX_IDENT) {
        std::string word(v.w, size_t(p - v.w));
        if (_mytype* m = find_macros(ctx, word.c_str())) word = m->macro ? m->macro : "";
        _mytype* base = find_mytype_byname(ctx, word.c_str());
        if (!base) {
            myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "type definition syntax error", "line", *line);
            return nullptr;
        }
        if (pendingGlobal) {
            // Without permission the definition is still made, but as a local one, with a message.
            if (ctx->permission)
                ctx->declGlobal = 1;
            else
                myscript_message(ctx, "%s%s", PREFIX, "Global definitions are disabled.");
        }
        const int level = ctx->count;
        char* r = typedef_expr(p, ctx, line, exec);
        if (!r) {
            // declGlobal lives in the context, so each way out of this branch clears it; left set,
            // it would carry over to later declarations.
            ctx->declGlobal = 0;
            return nullptr;
        }
        if (exec) {
            MyDecl* d = MyTypeDefinition(ctx, base);
            if (!d || !d->chain) {
                stack_truncate(ctx, level);
                ctx->declGlobal = 0;
                return nullptr;
            }
            _mytype* T = d->chain;
            // A derived type that has no name yet simply receives the new one. A type that already
            // has a name must keep it, so the new name goes to an alias made on top of it.
            if (!T->name) {
                T->name = dupC(d->name);
                // The record was linked before it had this name, so the name index has to be told.
                ScriptNamesChanged();
            } else {
                _mytype* A = mytype_ptr(ctx, T, MYKIND_ALIAS, 1);
                if (!A) {
                    myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "type definition syntax error", "line", *line);
                    stack_truncate(ctx, level);
                    ctx->declGlobal = 0;
                    return nullptr;
                }
                A->name = dupC(d->name);
                ScriptNamesChanged();
            }
            // The type stays in use after the declarator record is released by the truncate, so it
            // is detached from the record first.
            d->chain = nullptr;
            stack_truncate(ctx, level);
        }
        ctx->declGlobal = 0;
        return r;
    }
    if (k != LX_STRUCT) {
        myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "type definition syntax error", "line", *line);
        return nullptr;
    }
    p = tok(p, line, &k);
    if (k != LX_LBRACE) {
        myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "illegal structure definition", "line", *line);
        return nullptr;
    }
    bool global = false;
    if (pendingGlobal) {
        if (ctx->permission)
            global = true;
        else
            myscript_message(ctx, "%s%s", PREFIX, "Global definitions are disabled.");
    }
    _mymember* members = nullptr;
    // Appending through tail keeps the fields in declaration order. That order is the layout:
    // fields follow each other without padding, so an int and a double take 4 + 8 = 12 bytes.
    _mymember** tail = &members;
    intptr_t count = 0, size = 0;
    // Frees the collected fields only. Types created for them on the way are already in a type
    // list and stay there.
    auto failAll = [&]() -> char* {
        member_list_free(members);
        return nullptr;
    };
    for (;;) {
        char* n = tok(p, line, &k, &v);
        if (k == LX_RBRACE) {
            p = n;
            break;
        }
        if (k == LX_COMMA) {
            p = n;
            continue;
        }
        if (k != LX_IDENT) {
            myscript_message(ctx, "%s%s", PREFIX, "Syntax error");
            return failAll();
        }
        std::string tw(v.w, size_t(n - v.w));
        _mytype* ft0 = find_mytype_byname(ctx, tw.c_str());
        // An unknown field type becomes a placeholder, which lets a structure point to itself. In
        // "struct { int v; Node* next; } Node" the word Node is unknown at the second field; a
        // placeholder is made, the pointer is built on it, and the end of this function fills that
        // same record in.
        if (!ft0 && exec) {
            ft0 = newNamedType(ctx, tw.c_str(), global);
            if (!ft0) myscript_message(ctx, "%s%s.", PREFIX, "Memory allocation error");
        }
        p = n;
        // One round per declarator, so "int a, *b;" gives two fields, both built from the same
        // ft0.
        for (;;) {
            const int level = ctx->count;
            char* r = typedef_expr(p, ctx, line, exec);
            if (!r) return failAll();
            if (exec) {
                MyDecl* d = MyTypeDefinition(ctx, ft0);
                if (d) {
                    _mytype* ft = d->chain;
                    // A type of size 0 is not defined yet and cannot be a field by itself, only
                    // through a pointer. The field is reported and left out, and the definition
                    // goes on.
                    if (!ft || ft->size == 0) {
                        myscript_message(ctx, "%s%s '%s' (%s %d)", PREFIX, "illegal structure field", d->name, "line",
                                         *line);
                    } else {
                        auto* m = static_cast<_mymember*>(calloc(1, sizeof(_mymember)));
                        if (m) {
                            // The name moves from the declarator to the field; clearing d->name
                            // keeps the truncate below from freeing it.
                            m->name = d->name;
                            m->type = ft;
                            d->name = nullptr;
                            *tail = m;
                            tail = &m->next;
                            ++count;
                            size += ft->size;
                        }
                    }
                    d->chain = nullptr;
                }
                stack_truncate(ctx, level);
            }
            char* after = tok(r, line, &k);
            p = after;
            if (k == LX_COMMA) continue;
            if (k == LX_SEMI) break;
            if (k == LX_END) {
                myscript_message(ctx, "%s%s", PREFIX, "Syntax error");
                return failAll();
            }
            myscript_message(ctx, "%s%s (%s %d)", PREFIX, "type definition syntax error", "line", *line);
            break;
        }
    }
    // Counted separately: if no name follows, p is returned from before this token and *line must
    // still match it.
    int nameLine = *line;
    char* afterName = tok(p, &nameLine, &k, &v);
    if (k != LX_IDENT) {
        myscript_message(ctx, "%s%s.", PREFIX, "type definition syntax error");
        member_list_free(members);
        return p;
    }
    *line = nameLine;
    std::string sname(v.w, size_t(afterName - v.w));
    if (!exec) {
        member_list_free(members);
        return afterName;
    }
    bool fieldsGlobal = true;
    for (_mymember* m = members; m; m = m->next)
        if (!mytype_isglobal(m->type)) fieldsGlobal = false;
    // A global structure may not refer to types that are local to this context. The definition is
    // not refused; the structure is made as a local type instead.
    if (global && !fieldsGlobal) {
        myscript_message(ctx, "%sillegal global type '%s' definition: structure has local type fields", PREFIX,
                         sname.c_str());
        global = false;
        _mytype* t = newNamedType(ctx, sname.c_str(), false);
        if (!t) {
            myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
            return failAll();
        }
        t->kind = MYKIND_STRUCT;
        t->members = members;
        t->count = count;
        t->size = size;
        return afterName;
    }
    // Looks for a placeholder of this name left by an earlier use. Filling in that record, rather
    // than making a new one, lets types already built on it see the fields.
    _mytype* fwd = nullptr;
    if (!global)
        for (_mytype* t = ctx->localTypes; t && !fwd; t = t->next)
            if (t->name && t->size == 0 && t->kind != MYKIND_MACRO && strcmp(t->name, sname.c_str()) == 0) fwd = t;
    if (!fwd) {
        // The global list is shared by all runs. The lock nests, so taking it while the thread
        // already holds it is fine.
        LockGuard lock;
        for (_mytype* t = GlobalTypes; t && !fwd; t = t->next)
            if (t->name && t->size == 0 && (t->kind == MYKIND_BASIC || t->kind == MYKIND_STRUCT) &&
                strcmp(t->name, sname.c_str()) == 0)
                fwd = t;
    }
    if (!fwd) {
        fwd = newNamedType(ctx, sname.c_str(), global);
        if (!fwd) {
            myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
            return failAll();
        }
    } else {
        // A structure defined without fields has size 0 too and can be found here, so an old field
        // list is released before the pointer is overwritten.
        member_list_free(fwd->members);
    }
    fwd->kind = MYKIND_STRUCT;
    // From here the type owns the fields, so failAll must no longer be used.
    fwd->members = members;
    fwd->count = count;
    fwd->size = size;
    return afterName;
}

} // namespace

// With blockMode 1, statements are read up to a '}' or the end of the text, which is left unread
// for the caller. With blockMode 0 one statement is read. For "x = 1;" that takes two rounds: the
// first reads the expression, the second meets ';' and returns. With execute 0 the text is only
// parsed to find its end. The answer is the position reached, or null after a failure.
char* do_block(char* pos, _myscript* ctx, int* line, int blockMode, int execute, int inLoop)
{
    Guard guard(ctx, line);
    if (!guard.ok) return nullptr;
    bool pendingGlobal = false;
    char* p = pos;
    for (;;) {
        // Worked out anew for each statement, so that a 'break' or 'return' turns the rest of the
        // text into skip mode while the end is still found.
        const int exec = execute && !ctx->breakFlag && !ctx->returnFlag;
        // Kept for the cases that hand the token back: p still points before it, and the counter
        // has to agree.
        const int lineAtStart = *line;
        int kind;
        LexVal v;
        char* q = tok(p, line, &kind, &v);
        switch (kind) {
            case LX_SEMI:
                pendingGlobal = false;
                // The ';' ends the reach of "#global"; the next statement is local again.
                ctx->declGlobal = 0;
                p = q;
                if (!blockMode) return p;
                continue;
            case LX_LBRACE: {
                char* r = do_block(q, ctx, line, 1, exec, inLoop);
                if (!r) return nullptr;
                int k;
                // The inner call stopped in front of the '}', so it is consumed here.
                char* after = tok(r, line, &k);
                if (k != LX_RBRACE) {
                    myscript_message(ctx, "%s%s.", PREFIX, "missing '}'");
                    return nullptr;
                }
                p = after;
                if (!blockMode) return p;
                continue; // a nested block in a block: the block goes on after it
            }
            case LX_RBRACE:
            case LX_END:
                if (blockMode) {
                    *line = lineAtStart;
                    return p;
                }
                myscript_message(ctx, "%s%s (%s %d).", PREFIX, "unexpected '}' or end of text", "line", *line);
                return nullptr;
            case LX_IF: {
                int k;
                char* c = tok(q, line, &k);
                if (k != LX_LPAREN) {
                    myscript_message(ctx, "%s%s.", PREFIX, "illegal 'if' statement syntax");
                    return nullptr;
                }
                bool truth;
                char* r = condition(c, ctx, line, exec, &truth);
                if (!r) return nullptr;
                int l2 = *line;
                char* after = tok(r, &l2, &k);
                if (k == LX_RPAREN) {
                    r = after;
                    *line = l2;
                }
                // At most one of the two branches runs; the other is read in skip mode to get past
                // it.
                const bool runThen = exec && truth;
                r = do_block(r, ctx, line, 0, runThen, runThen ? inLoop : 0);
                if (!r) return nullptr;
                // Looks for 'else' with a copy of the counter. Any other token is left for the
                // next round to read again. As an inner 'if' looks first, an 'else' belongs to the
                // nearest 'if'.
                l2 = *line;
                after = tok(r, &l2, &k);
                if (k == LX_ELSE) {
                    *line = l2;
                    const bool runElse = exec && !truth;
                    r = do_block(after, ctx, line, 0, runElse, runElse ? inLoop : 0);
                    if (!r) return nullptr;
                }
                p = r;
                if (!blockMode) return p;
                continue;
            }
            case LX_WHILE: {
                char* r = doWhile(q, ctx, line, exec);
                if (!r) return nullptr;
                p = r;
                if (!blockMode) return p;
                continue;
            }
            case LX_FOR: {
                char* r = doFor(q, ctx, line, exec);
                if (!r) return nullptr;
                p = r;
                if (!blockMode) return p;
                continue;
            }
            case LX_RETURN: {
                // Unlike other expression statements, the value is not dropped, because the return
                // value is taken from the stack. The flag then puts the following statements in
                // skip mode, so a later 'return' in the same text has no effect.
                const int level = ctx->count;
                char* r = expression(q, ctx, line, exec);
                if (!r) return nullptr;
                if (exec) {
                    if (ctx->count <= level) {
                        myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "illegal expression", "line", *line);
                        return nullptr;
                    }
                    ctx->returnFlag = 1; // the value stays on top of the stack
                }
                p = r;
                continue;
            }
            case LX_BREAK:
                // A 'break' outside a loop does nothing.
                if (exec && inLoop) ctx->breakFlag = 1;
                p = q;
                continue;
            case LX_TYPEDEF: {
                char* r = doTypedef(q, ctx, line, exec, pendingGlobal);
                if (!r) return nullptr;
                p = r;
                continue;
            }
            case LX_GLOBAL:
                pendingGlobal = true;
                p = q;
                continue;
            case LX_DEFINE: {
                int k1, k2;
                LexVal w1, w2;
                char* a = tok(q, line, &k1, &w1);
                // k2 is set only when the first token is an identifier; the test below relies on
                // || to leave it unread otherwise.
                char* b = k1 == LX_IDENT ? tok(a, line, &k2, &w2) : a;
                if (k1 != LX_IDENT || k2 != LX_IDENT) {
                    myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
                    return nullptr;
                }
                // A macro maps one word to one word and is made only after "#global"; otherwise
                // the two words are just read past.
                if (exec && pendingGlobal) {
                    std::string name(w1.w, size_t(a - w1.w));
                    std::string repl(w2.w, size_t(b - w2.w));
                    auto* m = static_cast<_mytype*>(calloc(1, sizeof(_mytype)));
                    if (m) {
                        m->name = dupC(name.c_str());
                        m->macro = dupC(repl.c_str());
                        m->kind = MYKIND_MACRO;
                        m->flags = MYTYPE_FLAG_GLOBAL;
                        // Only a complete record is linked; if either text could not be allocated,
                        // the record is freed again.
                        if (m->name && m->macro)
                            mytype_link_global(m);
                        else
                            mytype_free_record(m);
                    }
                }
                // No ';' is needed after the two words, so the flag is cleared here.
                pendingGlobal = false;
                p = b;
                continue;
            }
            case LX_INCLUDE: {
                char* r = doInclude(q, ctx, line, exec, [](char* text, _myscript* c, int* l, int e) {
                    // The file is read as a whole block up to its end. inLoop is 0, so a 'break'
                    // in the file does not end a loop around the "#include".
                    return do_block(text, c, l, 1, e, 0);
                });
                if (!r) return nullptr;
                p = r;
                continue;
            }
            case LX_IDENT: {
                std::string word(v.w, size_t(q - v.w));
                if (_mytype* m = find_macros(ctx, word.c_str())) word = m->macro ? m->macro : "";
                // "anytype" has no type record: base stays null, and the word still starts a
                // declaration.
                const bool any = word == "anytype";
                _mytype* base = any ? nullptr : find_mytype_byname(ctx, word.c_str());
                if (!base && !any) {
                    *line = lineAtStart;
                    // The word is not a type, so this is an expression. It is read again from p,
                    // before the word, with the counter set back so that skipped newlines are not
                    // counted twice.
                    char* r = effect(p, ctx, line, exec);
                    if (!r) return nullptr;
                    p = r;
                    continue;
                }
                if (pendingGlobal) {
                    if (ctx->permission)
                        ctx->declGlobal = 1;
                    else
                        myscript_message(ctx, "%s", "Global definitions are disabled.");
                }
                char* d = q;
                char* end = nullptr;
                // One round per declarator, each starting from base, so in "int a = 1, b;" both
                // names are built from the same type.
                for (;;) {
                    const int level = ctx->count;
                    char* r = typedef_expr(d, ctx, line, exec);
                    if (!r) {
                        ctx->declGlobal = 0;
                        return nullptr;
                    }
                    _myvar* var = nullptr;
                    _mytype* vt = nullptr;
                    if (exec) {
                        MyDecl* dd = MyTypeDefinition(ctx, base);
                        if (!dd) {
                            stack_truncate(ctx, level);
                            end = r; // the declaration ends here
                            break;
                        }
                        // Kept apart because dd is gone after the truncate, while the type is
                        // still needed for the initialiser and the function check.
                        vt = dd->chain;
                        var = variable_new(ctx, dd->name, vt);
                        if (!var) myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
                        dd->chain = nullptr;
                        stack_truncate(ctx, level);
                    }
                    int k;
                    int l2 = *line;
                    char* after = tok(r, &l2, &k, &v);
                    if (k == LX_SEMI) {
                        // The ';' is left unread, so the main loop sees it, clears the global
                        // marks and, with blockMode 0, returns.
                        end = r;
                        break;
                    }
                    if (k == LX_COMMA) {
                        *line = l2;
                        d = after;
                        continue;
                    }
                    if (k == LX_OP && v.i == OP_ASSIGN) {
                        *line = l2;
                        char* r2;
                        if (exec && var && !vt) {
                            // a variable declared with anytype takes the type of its initialiser
                            r2 = my_value_initializer(ctx, after, line, exec, nullptr, nullptr);
                            // Without a target the initialiser leaves its result on the stack.
                            // Only a value or l-value has a usable type; the variable takes that
                            // type first and then the value.
                            if (r2 && ctx->count > level &&
                                (ctx->stack[ctx->count - 1].kind == IK_VALUE ||
                                 ctx->stack[ctx->count - 1].kind == IK_LVALUE)) {
                                _mystackitem& it = ctx->stack[ctx->count - 1];
                                var->type = it.type;
                                value_set(ctx, var->value.b, it.type, it.value.b, it.type);
                            }
                        } else {
                            // In skip mode var and vt are null, and the initialiser is only read.
                            r2 = my_value_initializer(ctx, after, line, exec, var ? var->value.b : nullptr, vt);
                        }
                        if (!r2) {
                            ctx->declGlobal = 0;
                            return nullptr;
                        }
                        stack_truncate(ctx, level);
                        l2 = *line;
                        after = tok(r2, &l2, &k);
                        if (k == LX_SEMI) {
                            end = r2;
                            break;
                        }
                        if (k == LX_COMMA) {
                            *line = l2;
                            d = after;
                            continue;
                        }
                        myscript_message(ctx, "%s%s (%s %d)", PREFIX, "illegal or unsupported initializer", "line",
                                         *line);
                        ctx->declGlobal = 0;
                        return nullptr;
                    }
                    // With exec 0 no type is known, so any '{' here is taken as a function body.
                    // When running, the declared type must be a function.
                    if (k == LX_LBRACE && (!exec || (vt && vt->kind == MYKIND_FUNC))) {
                        const int bodyLine = l2;
                        // r is still before the '{', so this reads the one block in skip mode; e
                        // is the position just past its '}'.
                        char* e = do_block(r, ctx, line, 0, 0, 0);
                        if (!e) {
                            ctx->declGlobal = 0;
                            return nullptr;
                        }
                        if (exec && var) {
                            // The body is kept as text, braces included, because the text being
                            // read may be an include buffer that is freed before the function is
                            // called. A body of 13 characters takes 15 bytes with its two zeros.
                            size_t n = size_t(e - r);
                            char* body = static_cast<char*>(malloc(n + 2));
                            if (!body) {
                                myscript_message(ctx, "%s%s", PREFIX, "Memory allocation error");
                                ctx->declGlobal = 0;
                                return nullptr;
                            }
                            memcpy(body, r, n);
                            body[n] = 0;
                            body[n + 1] = 0;
                            stp(var->value.b, body);
                            // The line goes into bytes 8 to 11 of the slot, behind the pointer, so
                            // that messages from a later call can count from where the body
                            // stands.
                            st32(var->value.b + 8, uint32_t(bodyLine));
                            var->defined = 1;
                        }
                        end = e;
                        break;
                    }
                    myscript_message(ctx, "%s%s (%s %d)", PREFIX, "Syntax error", "line", *line);
                    ctx->declGlobal = 0;
                    return nullptr;
                }
                ctx->declGlobal = 0;
                myscript_update();
                p = end;
                continue;
            }
            case LX_LPAREN: {
                // The expression starts after the '(' already read, so the matching ')' is
                // consumed here before the value is dropped.
                const int level = ctx->count;
                char* r = expression(q, ctx, line, exec);
                if (!r) return nullptr;
                int k;
                char* after = tok(r, line, &k);
                if (k != LX_RPAREN) {
                    myscript_message(ctx, "%s%s.", PREFIX, "missing ')'");
                    return nullptr;
                }
                stack_truncate(ctx, level);
                p = after;
                continue;
            }
            case LX_INT:
            case LX_FLOAT:
            case LX_UNSIGNED:
            case LX_STRING:
            case LX_OP:
            case LX_MULTICALL: {
                *line = lineAtStart;
                // The token belongs to the expression, so reading starts again at p with the
                // counter set back.
                char* r = effect(p, ctx, line, exec);
                if (!r) return nullptr;
                p = r;
                continue;
            }
            case LX_UNKNOWN:
                myscript_message(ctx, "%s%s (%s %d).", PREFIX, "lexical error", "line", *line);
                return nullptr;
            default:
                myscript_message(ctx, "%s%s. (%s %d)", PREFIX, "Syntax error", "line", *line);
                return nullptr;
        }
    }
}

char* do_include_statement(char* q, _myscript* ctx, int* line, int exec, IncludeBody body)
{
    return doInclude(q, ctx, line, exec, body);
}

char* do_typedef_statement(char* q, _myscript* ctx, int* line, bool pendingGlobal)
{
    // exec is fixed at 1: the type is created at once, so this must not be called for text that is
    // only being skipped.
    return doTypedef(q, ctx, line, 1, pendingGlobal);
}
