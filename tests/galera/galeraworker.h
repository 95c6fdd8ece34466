#ifndef GALERAWORKER_H
#define GALERAWORKER_H

// One user's program on one node of the cluster, as a child process of the
// cluster test: it stores and edits media through Medium::store on its own
// default connection and answers the test one JSON line per command on
// stdout; the answers to "add" and "edit" name the node the connection is
// on afterwards ("node"). Commands arrive one JSON line each on stdin:
//   {"cmd":"add", "title", "type", "manufacturer", "genre", "evaluation",
//    "keywords":[...], "holdInsert":bool}            a new medium, as the
//      editor adds one; holdInsert keeps its materials insert waiting (in a
//      trigger the test made) until the node commits one more transaction
//   {"cmd":"edit", "id", "title", "description", "evaluation",
//    "keywords":[...], "holdCommit":bool}            load, change, store as
//      the editor saves; holdCommit reports {"held":try} when the store is
//      about to commit and waits for {"cmd":"continue"}
//   {"cmd":"run", "count", "prefix", "keywords":[...], "type",
//    "manufacturer", "genre", "every"}               adds media and edits
//      every other one, reporting {"progress":n,"failed":f} every ten (or
//      "every") new media,
//      until count media are added (0: until {"cmd":"stop"}); it counts
//      the stores that failed and those that reported success without
//      leaving their rows ("lost")
//   {"cmd":"mintype", "name", "holdInsert":bool, "waitForName":bool}
//      a new MIN type saved in its editor; holdInsert as for "add";
//      waitForName keeps its insert waiting (in a trigger the test made)
//      until a row of the same name has reached the node
//   {"cmd":"reconnect"}, {"cmd":"quit"}
namespace GaleraWorker {

// argv: <program> --worker host port login password database
int run(int argc, char** argv);

}

#endif
