// On the list of leftovers, but no longer speaking: reported, so the list shrinks.
Result<Answer> callEndpoint(Endpoint e);
