// Laid out against .clang-format: the format check must name this file.
int  sum(int a,int b){
return a+b;}
