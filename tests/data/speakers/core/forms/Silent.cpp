// Returns its failure and asks for nothing: allowed.
Result<Form> render(std::string_view text);
